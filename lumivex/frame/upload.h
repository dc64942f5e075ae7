/*
 * upload.h - diagnostics upload to the maker's server.
 *
 *   Tovrel_UploadData       one HTTP/1.1 POST of a buffer, fire and forget
 *   lv::uploadConfig        where to and whether at all
 *   lv::parseIPv4, lv::filterUploadName, lv::buildUploadRequest
 *
 * Uploading is off unless the installation's own settings file (in the
 * library's folder, not changeable by other users) sets UploadEnable=1
 * in section "Lumivex". The server, its fallback address and the bearer
 * token come from the same file (UploadServer, UploadFallbackIP,
 * UploadToken); no credential is built into the library. Every socket
 * step has a timeout.
 */
#ifndef LUMIVEX_FRAME_UPLOAD_H
#define LUMIVEX_FRAME_UPLOAD_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace lv {

inline constexpr int LV_UPLOAD_DEFAULT_PORT = 18080;
inline constexpr size_t LV_UPLOAD_RESPONSE_SIZE = 1024;

struct UploadConfig {
    bool enabled = false;
    std::string server = "localhost";     // UploadServer
    std::string fallbackIp = "127.0.0.1"; // UploadFallbackIP
    std::string token;                    // UploadToken
};

/* Reads the installation's upload settings (defaults when absent). */
UploadConfig uploadConfig();

/* A dotted IPv4 address of at most 16 characters, parts up to 255. */
std::optional<std::array<uint8_t, 4>> parseIPv4(const char *text);
/* Keeps only "-", ".", "0"-"9", "A"-"Z", "_" and "a"-"z", in order. */
std::string filterUploadName(const char *text);
/* The complete request: request line, the five headers, empty line, body. */
std::string buildUploadRequest(const std::string &logType, const std::string &fileName, const std::string &hostText,
                               int port, const std::string &token, const void *body, size_t bodyLength);

} // namespace lv

/*
 * Tovrel_UploadData
 *   body, bodyLength  bytes to send unchanged
 *   logType, fileName texts of the request line (filtered)
 *   ipAddress         dotted IPv4 address and port to send to; NULL or
 *                     invalid: the configured server on port 18080
 * Notes
 *   1. Every failure is logged and ends the upload; nothing is returned.
 */
void Tovrel_UploadData(const void *body, long bodyLength, const char *logType, const char *fileName,
                       const char *ipAddress, int port);

#endif /* LUMIVEX_FRAME_UPLOAD_H */
