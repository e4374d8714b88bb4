// One reset of the virtual PC puts every device it owns back at a fresh machine's start.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/clock.h"
#include "platform/dos_drives.h"
#include "platform/pc.h"
#include "platform/serial_port.h"
#include "platform/video.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

TEST(MachineReset, EveryDeviceStartsAfresh) {
  test::Workspace ws;
  std::filesystem::create_directories(ws.path("SUB"));
  resetPc(nullptr);

  // Each device as a run leaves it.
  pc().screen.writeCell(3, 4, 'X', 0x1E);
  pc().keys.push_back('A');
  video::setMode(0x10);
  serialPorts().attach(0, std::make_unique<AbsentSerialDevice>());
  serialPorts().timeoutCounts = {7, 9};
  ASSERT_TRUE(dosDrives().selectDrive(3));
  ASSERT_TRUE(dosDrives().changeDirectory("SUB"));
  ASSERT_EQ(dosDrives().currentDirectory(3), "SUB");
  setFixedClock(ClockReading{1999, 12, 31, 23, 59, 58, 0});

  resetPc(nullptr);
  EXPECT_EQ(pc().screen.cell(3, 4).ch, TextScreen{}.cell(3, 4).ch);
  EXPECT_EQ(pc().screen.cell(3, 4).attr, TextScreen{}.cell(3, 4).attr);
  EXPECT_TRUE(pc().keys.empty());
  EXPECT_EQ(videoKind(), VideoKind::kText);
  EXPECT_EQ(serialPorts().device(0), nullptr);
  EXPECT_EQ(serialPorts().timeoutCounts, SerialPorts::kStartTimeoutCounts);
  EXPECT_EQ(dosDrives().currentDrive(), 2);
  EXPECT_EQ(dosDrives().currentDirectory(3), "");
  EXPECT_NE(readClock().year, 1999);
  // The drives' map is the machine's wiring, not its state: it stays.
  EXPECT_EQ(dosDrives().resolve("D:SUB", true), std::optional<std::string>(ws.path("SUB")));
}

}  // namespace
}  // namespace qfv
