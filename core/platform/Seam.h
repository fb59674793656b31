// The pattern every platform seam follows: a call that would block a test or end the process (a dialog,
// the end of the process, a question to the desktop) goes to a handler when a test has installed one,
// and to the real implementation otherwise. Each seam keeps only its signature and its real side:
//
//     constinit Seam<bool(const QUrl &)> urlOpener;
//     bool OpenUrl(const QUrl &url) { return urlOpener.Call(&QDesktopServices::openUrl, url); }
//
// Not synchronised: seams are installed and called on the main thread only.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

template <typename Signature> class Seam;

template <typename Result, typename... Args> class Seam<Result(Args...)> {
public:
    using Handler = std::function<Result(Args...)>;

    // Constant-initialised, so a seam at namespace scope is ready before any static initialiser runs.
    constexpr Seam() = default;
    Seam(const Seam &) = delete;
    Seam &operator=(const Seam &) = delete;

    // Installs `handler`; an empty one restores the real implementation. Returns the previous handler
    // (empty when the real implementation was in use), so that it can be put back.
    Handler SetHandler(Handler handler)
    {
        Handler previous = m_handler ? std::move(*m_handler) : Handler();
        if (handler)
            m_handler = std::move(handler);
        else
            m_handler.reset();
        return previous;
    }

    bool HasHandler() const { return m_handler.has_value(); }

    // The installed handler's answer, or else that of `real`, called with the same arguments.
    template <typename Real> Result Call(Real &&real, Args... args) const
    {
        if (m_handler)
            return (*m_handler)(std::forward<Args>(args)...);
        return std::invoke(std::forward<Real>(real), std::forward<Args>(args)...);
    }

private:
    // An optional rather than an empty std::function: its empty state is a constant expression.
    std::optional<Handler> m_handler;
};

// Installs a handler through a seam's setter for one scope and puts the previous one back at its end,
// also when a failed check leaves the scope early:
//
//     platform::ScopedSeamHandler noBrowser(platform::SetUrlOpenHandler, [](const QUrl &) { return false; });
template <typename Handler> class ScopedSeamHandler {
public:
    using Setter = Handler (*)(Handler);

    ScopedSeamHandler(Handler (*setter)(Handler), std::type_identity_t<Handler> handler)
        : m_setter(setter)
        , m_previous(setter(std::move(handler)))
    {
    }
    ~ScopedSeamHandler() { m_setter(std::move(m_previous)); }
    ScopedSeamHandler(const ScopedSeamHandler &) = delete;
    ScopedSeamHandler &operator=(const ScopedSeamHandler &) = delete;

private:
    Setter m_setter;
    Handler m_previous;
};

} // namespace platform
