#include "video/device_list.h"

#include <gtest/gtest.h>

namespace pictorum {
namespace {

struct RestoreCase {
    const char *what;
    QStringList names;
    QString stored;
    int expected;
};

TEST(RestoredDeviceIndexTest, PicksTheStoredDeviceByTheRulesOfTheList)
{
    const RestoreCase cases[] = {
        {"no devices, nothing selected", {}, "Camera", -1},
        {"no devices, empty name", {}, "", -1},
        {"empty name means the first", {"A", "B"}, "", 0},
        {"unknown name means the first", {"A", "B"}, "Gone", 0},
        {"exact name", {"A", "B", "C"}, "B", 1},
        {"the last of equal names wins", {"Cam", "Other", "Cam"}, "Cam", 2},
        {"names compare case-sensitively", {"cam", "CAM"}, "Cam", 0},
        {"no trimming", {"Cam ", "Cam"}, "Cam", 1},
    };
    for (const RestoreCase &c : cases)
        EXPECT_EQ(restoredDeviceIndex(c.names, c.stored), c.expected) << c.what;
}

} // namespace
} // namespace pictorum
