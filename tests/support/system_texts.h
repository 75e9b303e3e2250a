// The program's texts that name a system facility (the clipboard, the store
// that keeps the OpenAI key), as each system's build must show them. Written
// out here rather than read from the program, so the tests of both builds (the
// Windows one runs under Wine) pin each build's exact words.
#pragma once

#include <string>

namespace qv::testing_support {

#ifdef _WIN32
// Before the cause: "cannot open the Windows clipboard: OSError(5): ...".
inline const std::string kCannotOpenClipboard = "cannot open the Windows clipboard";
inline const std::string kKeyNotStored = "the key could not be stored in Windows Credential Manager";
inline const std::string kKeyStoreUnavailable = "Windows Credential Manager unavailable";
#else
inline const std::string kCannotOpenClipboard = "cannot open the X11 clipboard";
inline const std::string kKeyNotStored = "the key could not be stored in the desktop's keyring (Secret Service)";
inline const std::string kKeyStoreUnavailable = "the desktop's keyring (Secret Service) unavailable";
#endif

}  // namespace qv::testing_support
