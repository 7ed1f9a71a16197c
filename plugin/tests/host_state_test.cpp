#include <gtest/gtest.h>

#include <string>

#include "host_state.hpp"

namespace lumivox::plugin {
namespace {

TEST(HostState, ANewProcessorsRecordIsTwelveBytes) {
    const std::string record = write_host_state("{}", {1240, 740}, "");
    EXPECT_EQ(record, std::string("{}\0\xD8\x04\0\0\xE4\x02\0\0\0", 12));
}

}  // namespace
}  // namespace lumivox::plugin
