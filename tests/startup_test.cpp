// Start-up and exit of the whole program on the scripted PC.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "app/startup.h"
#include "pc/machine.h"
#include "serial/receive_ring.h"
#include "support/scripted_pc.h"

using namespace testsupport;

namespace {

const std::string kBanner = "        58zz <=> PC Upload / Download-Interface-Programm";

// The machine state that says the port and the vector are as the program found them.
void expectPortUntouched(ScriptedPc& pc, pc::FarPtr vectorBefore) {
    // Vector 0x0C belongs to IRQ 4 on a PC, and 0x10 is that IRQ's bit in the interrupt
    // controller's mask. A set bit holds the interrupt off, so the mask check wants non-zero where
    // IER and MCR must be zero. The caller has to read vectorBefore ahead of run(), or a changed
    // vector would be compared with itself.
    EXPECT_EQ(pc.machine().vector(0x0C).segment, vectorBefore.segment);
    EXPECT_EQ(pc.machine().vector(0x0C).offset, vectorBefore.offset);
    EXPECT_EQ(pc.machine().uart().ier(), 0);
    EXPECT_EQ(pc.machine().uart().mcr(), 0);
    EXPECT_NE(pc.machine().pic().mask() & 0x10, 0);
}

TEST(Startup, WithoutMenuFileTheBannerStaysTwoSecondsThenTheMessageEndsTheProgram) {
    ScriptedPc pc;
    const pc::FarPtr before = pc.machine().vector(0x0C);
    EXPECT_EQ(pc.run(ms(900)), ScriptedPc::kStillRunning);
    EXPECT_EQ(pc.row(1), kBanner);
    EXPECT_EQ(pc.row(2), "");

    ScriptedPc again;
    // run() gives kStillRunning when its time limit comes first and the exit code when the program
    // ends, so this second PC goes from start to end in one call.
    EXPECT_EQ(again.run(sec(10)), 1);
    EXPECT_GE(again.now(), sec(1));
    EXPECT_LE(again.now(), sec(2) + ms(20));
    std::vector<std::string> expected(25);
    expected[0] = kBanner;
    expected[1] = "Menü-Datei 58ZZ nicht gefunden.";
    EXPECT_EQ(again.screen(), expected) << sideBySide(again.screen(), expected);
    // charAt takes the column first: column 4 of row 2 is the fourth letter of "Menü".
    EXPECT_EQ(again.charAt(4, 2), 0x81);  // ü as code page 437 has it
    expectPortUntouched(again, before);
    (void)before;
}

TEST(Startup, AKeyCutsTheBannerPauseShortAndIsDiscarded) {
    ScriptedPc pc;
    pc.key('x', ms(100));
    EXPECT_EQ(pc.run(sec(10)), 1);
    // The limit leaves 50 ms after the key, so neither the rest of the banner pause nor another
    // wait behind the message would fit.
    EXPECT_LT(pc.now(), ms(150));
    EXPECT_EQ(pc.row(2), "Menü-Datei 58ZZ nicht gefunden.");
}

TEST(Startup, AMenuNameThatCannotBeReadEndsLikeAMissingMenu) {
    ScriptedPc pc;
    std::filesystem::create_directory(pc.files().path("58ZZ"));
    EXPECT_EQ(pc.run(sec(10)), 1);
    EXPECT_EQ(pc.row(2), "Menü-Datei 58ZZ nicht gefunden.");
}

TEST(Startup, MenuIsDrawnOverTheBannerWithoutClearing) {
    ScriptedPc pc;
    pc.files().writeFile("58ZZ", sampleMenu());
    pc.files().writeFile("COM1DEF", defaultParamFile());
    EXPECT_EQ(pc.run(ms(2500)), ScriptedPc::kStillRunning);
    std::vector<std::string> expected;
    for (int k = 0; k < 25; ++k) expected.push_back("Menu line " + std::to_string(k));
    // The banner's tail stays right of the first menu line; the connection wait writes its
    // message over row 11.
    expected[0] = "Menu line 0" + kBanner.substr(11);
    expected[10] = "MenKeine Verbindung zum 58zz";
    EXPECT_EQ(pc.screen(), expected) << sideBySide(pc.screen(), expected);
    EXPECT_EQ(pc.attrAt(1, 5), 7);
    EXPECT_EQ(pc.files().openFiles(), 0);
}

TEST(Startup, ShortMenuFileLeavesTheRestOfTheScreenAsItWas) {
    ScriptedPc pc;
    pc.files().writeFile("58ZZ", sampleMenu(10));
    pc.files().writeFile("COM1DEF", defaultParamFile());
    EXPECT_EQ(pc.run(ms(2500)), ScriptedPc::kStillRunning);
    // Ten records fill rows 1 to 10. The loop starts at 12 because the connection wait writes into
    // row 11.
    for (int r = 12; r <= 25; ++r) EXPECT_EQ(pc.row(r), "") << "row " << r;
    EXPECT_EQ(pc.row(10), "Menu line 9");
}

TEST(Startup, MenuRecordsAreEightyCharactersShownWithTheirControlBytes) {
    ScriptedPc pc;
    std::string record0(82, 'A');  // no zero byte: 80 shown, bytes 80 and 81 never
    record0[80] = 'Y';
    record0[81] = 'Z';
    // Five visible bytes and 77 zeros make up the 82 bytes of a record; a wrong count here would
    // shift the records behind it.
    std::string record1 = std::string("\x01\x1E\x1F\x07|") + std::string(77, '\0');
    // Text mode: CR LF in the file arrives as LF, so this record is 83 bytes in the file;
    // a Ctrl-Z ends the data in the middle of the third record.
    std::string record2 = std::string("ab\r\ncd") + std::string(77, '\0');
    std::string record3 = std::string("lost") + std::string(78, '\0');
    // The third record is cut to 10 bytes before the Ctrl-Z: "ab", CR, LF, "cd" and four zeros.
    // Row 3 shows the LF that remains as ◙, and the empty row 4 proves that "lost" was not taken.
    pc.files().writeFile("58ZZ", record0 + record1 + record2.substr(0, 10) + "\x1A" + record3);
    pc.files().writeFile("COM1DEF", defaultParamFile());
    EXPECT_EQ(pc.run(ms(2500)), ScriptedPc::kStillRunning);
    EXPECT_EQ(pc.row(1), std::string(80, 'A'));
    EXPECT_EQ(pc.row(2), "☺▲▼•|");
    EXPECT_EQ(pc.row(3), "ab◙cd");
    EXPECT_EQ(pc.row(4), "");
    // The file has 'Y' at this place, so the zero shows that the stored record itself ends after
    // 80 characters.
    EXPECT_EQ(MenuScreen[0][80], 0);
}

TEST(Startup, AltF10FromTheConnectionWaitLeavesWithEverythingSwitchedOff) {
    ScriptedPc pc;
    pc.files().writeFile("58ZZ", sampleMenu());
    pc.files().writeFile("COM1DEF", defaultParamFile());
    const pc::FarPtr before = pc.machine().vector(0x0C);
    pc.extended(kAltF10, sec(4));
    EXPECT_EQ(pc.run(sec(60)), 0);
    EXPECT_EQ(pc.screen(), std::vector<std::string>(25)) << sideBySide(pc.screen(), {});
    EXPECT_EQ(pc.attrAt(40, 12), 0x0F);
    EXPECT_EQ(pc.cursorColumn(), 1);
    EXPECT_EQ(pc.cursorRow(), 24);
    expectPortUntouched(pc, before);
    EXPECT_FALSE(pc.unplugged().dtr());
    EXPECT_FALSE(pc.unplugged().rts());
}

TEST(Startup, SignalsEndTheProgramThroughTheSameExit) {
    for (const int signo : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        ScriptedPc pc;
        pc.files().writeFile("58ZZ", sampleMenu());
        pc.files().writeFile("COM1DEF", defaultParamFile());
        const pc::FarPtr before = pc.machine().vector(0x0C);
        pc.signal(signo, sec(3));
        // The exit code is 128 plus the signal number, as shells report it: SIGTERM is 15, which
        // gives 143. At 3 s the banner pause is over, so the signal meets the connection wait.
        EXPECT_EQ(pc.run(sec(60)), 128 + signo) << signo;
        EXPECT_EQ(pc.screen(), std::vector<std::string>(25)) << signo;
        expectPortUntouched(pc, before);
    }
}

TEST(Startup, ASignalDuringTheBannerEndsAtOnceWithNothingHooked) {
    ScriptedPc pc;
    pc.files().writeFile("58ZZ", sampleMenu());
    pc.files().writeFile("COM1DEF", defaultParamFile());
    pc.signal(SIGTERM, ms(500));
    EXPECT_EQ(pc.run(sec(60)), 128 + SIGTERM);
    // Unlike an exit from the connection wait, this one does not clear the screen.
    EXPECT_EQ(pc.row(1), kBanner);
    EXPECT_LT(pc.now(), ms(520));
}

}  // namespace
