// The plug-in's calls into the host. Each name is the call site generated for
// that service (HostCall_ORDINAL): it calls through the service's entry of the
// binding table and keeps the plug-in's stack balanced whatever the callee
// removes.
#pragma once
#include "host_binding_table.h"
#include "host_services.h"

#define HOST_CALL(ordinal) \
    extern "C" HostService##ordinal Host##ordinal __asm__("HostCall_" #ordinal); \
    static_assert(HostCallArgBytes<ordinal> == host_calls_detail::ArgBytes<HostService##ordinal>::value, \
                  "host_table.txt and host_services.h disagree on service " #ordinal)

namespace host_calls_detail {
template <typename T> inline constexpr unsigned SlotBytes = (sizeof(T) + 3) / 4 * 4;
template <typename F> struct ArgBytes;
template <typename R, typename... A> struct ArgBytes<R HOST_CALLEE_POPS(A...)> {
    static constexpr unsigned value = (SlotBytes<A> + ... + 0u);
};
template <typename R, typename... A> struct ArgBytes<R HOST_CALLER_POPS(A...)> {
    static constexpr unsigned value = (SlotBytes<A> + ... + 0u);
};
template <typename R, typename... A> struct ArgBytes<R HOST_CALLER_POPS(A..., ...)> {
    static constexpr unsigned value = ~0u;
};
}  // namespace host_calls_detail

HOST_CALL(52006);
HOST_CALL(52023);
HOST_CALL(52028);
HOST_CALL(52029);
HOST_CALL(52030);
HOST_CALL(52133);
HOST_CALL(52158);
HOST_CALL(52224);
HOST_CALL(52229);
HOST_CALL(52230);
HOST_CALL(52256);
HOST_CALL(52278);
HOST_CALL(52279);
HOST_CALL(52281);
HOST_CALL(52355);
HOST_CALL(52356);
HOST_CALL(52357);
HOST_CALL(52359);
HOST_CALL(52361);
HOST_CALL(52363);
HOST_CALL(52373);
HOST_CALL(52374);
HOST_CALL(52454);

#undef HOST_CALL
