#include "sample_data.h"
#include <cstdio>
#include <vector>
#include "resource.h"
#include "file_tree.h"

namespace zcsetup {

SampleData::~SampleData() {
    if (!root_.empty()) remove_tree(root_);
}

bool SampleData::extract(int id, const std::string &path) {
    HRSRC res = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10));   // RT_RCDATA
    HGLOBAL data = res ? LoadResource(nullptr, res) : nullptr;
    const void *bytes = data ? LockResource(data) : nullptr;
    DWORD size = res ? SizeofResource(nullptr, res) : 0;
    if (!bytes) return false;
    return vzfiles::write_file(path, bytes, size);
}

bool SampleData::file(const std::string &rel, size_t size) {
    std::vector<char> buf(size);
    for (size_t i = 0; i < size; ++i) buf[i] = static_cast<char>('a' + (i * 7 + rel.size()) % 26);
    bool ok = vzfiles::write_file(source_ + "\\" + rel, buf.data(), size);
    total_ += static_cast<DWORD>(size);
    return ok;
}

bool SampleData::create(std::string *why) {
    char tmp[MAX_PATH];
    DWORD n = GetTempPathA(sizeof tmp, tmp);
    if (n == 0 || n >= sizeof tmp) {
        *why = "no temporary directory";
        return false;
    }
    char name[MAX_PATH + 32];
    std::snprintf(name, sizeof name, "%szcsetup-%lu", tmp, GetCurrentProcessId());
    root_ = name;
    remove_tree(root_);
    if (!CreateDirectoryA(root_.c_str(), nullptr)) {
        *why = "cannot create " + root_;
        root_.clear();
        return false;
    }
    bitmap_ = root_ + "\\welcome.bmp";
    agreement_ = root_ + "\\license.rtf";
    source_ = root_ + "\\media";
    target_ = root_ + "\\Zelcor";
    if (!extract(IDR_WELCOME_BMP, bitmap_) || !extract(IDR_LICENSE_RTF, agreement_)) {
        *why = "cannot unpack the installer's data";
        return false;
    }
    for (const char *d : {"", "\\bin", "\\doc", "\\doc\\samples", "\\config", "\\logs"})
        CreateDirectoryA((source_ + d).c_str(), nullptr);
    CreateDirectoryA(target_.c_str(), nullptr);
    bool ok = file("bin\\zelcor.exe", 900000) && file("bin\\zcadmin.exe", 300000) &&
              file("bin\\varuzav.dll", 450000) && file("doc\\guide.txt", 120000) &&
              file("doc\\samples\\hello.zc", 2000) && file("config\\default.cfg", 1500) &&
              file("config\\empty.cfg", 0) && file("readme.txt", 4000);
    if (!ok) *why = "cannot write the sample tree";
    return ok;
}

} // namespace zcsetup
