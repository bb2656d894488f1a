// Start-up and the one orderly way out.
#include "app/startup.h"

#include "app/terminal_loop.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "params/line_params.h"
#include "params/param_screen.h"
#include "pc/services.h"
#include "serial/receive_ring.h"
#include "transfer/download.h"

#include <csignal>
#include <cstring>

uint16_t savedVector[2];

void resetStartupGlobals() {
    std::memset(MenuScreen, 0, sizeof MenuScreen);
    savedVector[0] = savedVector[1] = 0;
}

namespace {

constexpr int16_t kComVector = 0x0C;
constexpr int kStatusMenuMissing = 1;

// Every end of the process after the receiver is hooked goes the way of leaveProgram, also
// a termination request (Ctrl-C at a text field, a signal from outside, or Alt-F10 while a
// send hangs): the screen is blanked, the port silenced and the vector put back before the
// process ends.
bool receiverHooked() {
    pc::Regs r;
    r.setAh(0x35);
    r.setAl(static_cast<uint8_t>(kComVector));
    pc::int21(r);
    const pc::FarPtr handler = pc::farAddressOf(&rxInterrupt);
    return r.es == handler.segment && r.bx == handler.offset;
}

[[noreturn]] void leaveOnBreak(int signal) {
    saveDownloadOnExit();
    if (signal == pc::kOperatorQuit) leaveProgram();
    if (receiverHooked()) {
        clearScreenFrom(1, 24, 1);
        removeReceiver(kComVector, savedVector[0], savedVector[1], 0);
    }
    pc::dosExit(128 + signal);
}

}  // namespace

void leaveProgram() {
    clearScreenFrom(1, 24, 1);
    removeReceiver(kComVector, savedVector[0], savedVector[1], 0);
    pc::dosExit(0);
}

void programEntry() {
    pc::setBreakHandler(&leaveOnBreak);
    pc::setQuitKey(pc::Key{0, kAltF10});
    keepScreenInPlace();
    resetLineParams();
    promptSeen = 0;
    clearScreenFrom(1, 1, 1);
    pc::conPrintf("        58zz <=> PC Upload / Download-Interface-Programm\n");
    waitSeconds(2);

    // A name that exists but cannot be opened (a directory, no read permission) ends the
    // program like a missing menu file: the menu is never read through a failed open.
    pc::DosFile menu = fileExists("58ZZ") != 0 ? pc::dosFopen("58ZZ", "r") : pc::kNoFile;
    if (menu == pc::kNoFile) {
        pc::conPrintf("Men\x81-Datei 58ZZ nicht gefunden.");
        pc::dosExit(kStatusMenuMissing);
    }
    for (int k = 0; k < kMenuLines; ++k) {
        pc::dosFread(MenuScreen[k], 1, kMenuLineBytes, menu);
        MenuScreen[k][80] = 0;
    }
    drawMenuScreen();
    pc::dosFclose(menu);

    installReceiver(kComVector, &savedVector[0], &savedVector[1]);
    startParams(LineParams.paramFileName);
    connectWait();
}
