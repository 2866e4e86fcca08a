#include "platform/TLCatch.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace tl {

CaughtException CaughtException::from(const std::exception& exception) {
    CaughtException caught;
    const char* mangled = typeid(exception).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    caught.name = status == 0 && readable ? readable.get() : mangled;
    const char* what = exception.what();
    if (what && *what) caught.reason = what;
    return caught;
}

}  // namespace tl
