// One owner for a handle of the system's, the same on both platforms.
#pragma once

#include <utility>

namespace LeagueFolder::Platform {

// Owns one handle of the system's (`Traits::Invalid()` when it owns none) and closes it with
// `Traits::Close` on every path out of a task; the success paths close it themselves instead (each
// platform's CloseChecked), so that a failure to close a written file is reported.
template <typename Traits>
class UniqueHandle {
public:
    using Handle = decltype(Traits::Invalid());
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle()
    {
        if (handle_ != Traits::Invalid())
            Traits::Close(handle_);
    }
    Handle Get() const { return handle_; }
    Handle Release() { return std::exchange(handle_, Traits::Invalid()); }

private:
    Handle handle_;
};

} // namespace LeagueFolder::Platform
