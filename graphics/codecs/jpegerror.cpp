/*
 * Replaces five handlers of libjpeg's standard error manager, so that a fatal error leaves by
 * longjmp and no message text is formatted or printed.
 */
#include "graphics/codecs/jpegerror.h"

namespace qv {

namespace {

[[noreturn]] void JPEGErrorExit(j_common_ptr cinfo) {
    // libjpeg hands back only the pub pointer; the cast is valid because pub is the first member
    // of jpegerrorinfo.
    longjmp(reinterpret_cast<jpegerrorinfo *>(cinfo->err)->jump, 1);
}

void JPEGEmitMessage(j_common_ptr, int) {}

void JPEGOutputMessage(j_common_ptr) {}

void JPEGFormatMessage(j_common_ptr, char *buffer) {
    buffer[0] = 0;
}

void JPEGResetErrorMgr(j_common_ptr cinfo) {
    cinfo->err->msg_code = 0;
    cinfo->err->num_warnings = 0;
}

}  // namespace

jpeg_error_mgr *InitJPEGErrors(jpegerrorinfo *error) {
    jpeg_error_mgr *err = jpeg_std_error(&error->pub);
    err->error_exit = JPEGErrorExit;
    err->emit_message = JPEGEmitMessage;
    err->output_message = JPEGOutputMessage;
    err->format_message = JPEGFormatMessage;
    err->reset_error_mgr = JPEGResetErrorMgr;
    return err;
}

}  // namespace qv
