// Access lists that only administrators can change things through: the
// descriptors the installer writes (its record's keys, the target folder)
// and the check of one it finds.
#pragma once
#include <windows.h>
#include <string>

namespace zcsteps {

// A descriptor made from its text form, freed with it.
class Descriptor {
public:
    explicit Descriptor(const char *sddl);
    ~Descriptor();
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    PSECURITY_DESCRIPTOR get() const { return sd_; }

private:
    PSECURITY_DESCRIPTOR sd_ = nullptr;
};

// Owned by the administrators; SYSTEM and the administrators full control,
// nobody else anything; not inherited from above.
extern const char kAdminKeySddl[];
// The target folder: as above for SYSTEM and the administrators, Users
// read and execute; inherited by what is created in it.
extern const char kTargetSddl[];

// The rights that let their holder change an object of each kind.
constexpr ACCESS_MASK kFileWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                         FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                         WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
constexpr ACCESS_MASK kKeyWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE |
                                        WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// True when sd is owned by SYSTEM or the administrators and its access list
// allows none of write_rights to anyone else (an entry for the creator
// owner, which only ever applies to what an administrator creates, aside).
// *why names the first trustee that could write.
bool only_admins_write(PSECURITY_DESCRIPTOR sd, ACCESS_MASK write_rights, std::string *why);

// The text form of a SID ("S-1-5-...") or "" when it has none.
std::string sid_text(PSID sid);

} // namespace zcsteps
