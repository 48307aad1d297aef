// A plug-in attached to the simulated host, its handler called as the host
// calls it, and what went out on the link read back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "simhost/simhost.h"
#include "support/handler_call.h"
#include "support/host_log.h"
#include "support/plugin_loader.h"

inline constexpr int32_t HostHandlerResult = 0x7E57AB1E;
inline constexpr int16_t TransferContext = -3;

inline uint32_t Address(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The line as the device must receive it.
inline std::string Framed(const std::string &description, const std::string &text) {
    return "\x01" + description + "\t" + text + "\x04";
}

class TransferFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SimReset();
        SimSetSetting("KVXBox", "Pytaj", "1");
        SimScript()->hostHandlerResult = HostHandlerResult;
        PrepareHost();
        ASSERT_EQ(plugin.Entry()(SimHostQuery, nullptr), 0);
        handler = HandlerInDescriptor();
        ASSERT_TRUE(plugin.Contains(handler));
        SimClearCalls();
    }
    // What the host looks like before the attach.
    virtual void PrepareHost() {}

    // The eleven arguments as the host passes them; args[3..10] are passed on only.
    static void Arguments(uint32_t (&args)[11], int32_t command, const void *tableState) {
        const uint32_t values[11] = {static_cast<uint32_t>(command), static_cast<uint32_t>(int32_t{TransferContext}),
                                     Address(tableState), 0x44444444, 0x55555555, 0x66666666,
                                     0x77777777, 0x88888888, 0x99999999, 0xFFFFFFF6, 0xBBBBBBBB};
        std::memcpy(args, values, sizeof args);
    }
    int32_t Call(int32_t command, const void *tableState = SimTableState()) {
        uint32_t args[11];
        Arguments(args, command, tableState);
        return CallHandlerChecked(handler, args);
    }

    LoadedPlugin plugin;
    void *handler = nullptr;
};
