// zcadmin encode|decode TEXT: the reversible text encoding.
#include "zcadmin.h"
#include "varuzav.h"
#include <string>

namespace {

int encode(zc::Call &call) {
    const std::string &text = call.args[0];
    if (text.size() > VARUZAV_ENCODE_MAX_TEXT) call.usage("TEXT is at most 511 bytes");
    char out[VARUZAV_ENCODE_OUT_BYTES];
    varuzav_encode_string(out, text.c_str());
    zc::out("%s\n", out);
    return zc::kExitOk;
}

int decode(zc::Call &call) {
    const std::string &text = call.args[0];
    if (text.size() > VARUZAV_DECODE_MAX_TEXT) call.usage("TEXT is at most 2046 characters");
    char out[VARUZAV_DECODE_OUT_BYTES];
    varuzav_decode_string(out, text.c_str());
    // An encoded form is what encoding its decoding gives back.
    char again[VARUZAV_ENCODE_OUT_BYTES] = "";
    std::string plain = out;
    if (plain.size() <= VARUZAV_ENCODE_MAX_TEXT) varuzav_encode_string(again, plain.c_str());
    if (text.empty() || text != again)
        call.usage("'" + text + "' is not an encoded text (two characters per byte, as zcadmin encode writes)");
    zc::out("%s\n", out);
    return zc::kExitOk;
}

} // namespace

ZC_REGISTER_FAMILY("encode", "the reversible text encoding of a text",
                   {{"", "TEXT", "TEXT (at most 511 bytes) encoded, two characters per byte", 1, 1, {}, encode}});
ZC_REGISTER_FAMILY("decode", "the text of an encoded form",
                   {{"", "TEXT", "the text of an encoded TEXT; text that is not an encoded form is refused", 1, 1, {},
                     decode}});
