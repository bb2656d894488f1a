/*
 * Builds the --help text of the program and writes it to the stream the caller hands in. printHelp
 * runs the sections in a set order: usage line, options, keys, then files, network examples and
 * exit status. Most of the text is fixed; what varies comes in as arguments (the sample folder and
 * the reasons why a build lacks network ports or scripts) or from the key decoder, whose hold time
 * and Esc sequences are read while printing. Nothing is kept between calls. The section printers
 * stay private to this file, and only printUsage and printHelp can be called from outside.
 */
#include "programs/58zz-pc/help_text.h"

#include <cstring>
#include <string>

#include "host/terminal/key_decoder.h"

namespace host {

namespace {

// What each command key does, for the key list of --help.
struct CommandKey {
    // Serves twice: it is printed as the first column, and it is compared with the names in the
    // key decoder's list to find the Esc sequences. It has to be spelled exactly as it is there,
    // or the row is printed without its sequences.
    const char* pcKey;
    // Kept to a single line, since the Esc sequences follow it on the same row.
    const char* purpose;
};
// The rows are printed in this order. The table is text only: changing a row changes what the help
// says, not what the key does.
constexpr CommandKey kCommandKeys[] = {
    {"F1", "Select"},
    {"F2", "Edit"},
    {"F3", "Rom-Type"},
    {"F4", "Device (a digit after it names a device function)"},
    {"F5", "Esc to the device; ends a transfer (a download: no Esc)"},
    {"F6", "Set (CR to the device)"},
    {"F7", "down ('/' to the device)"},
    {"F8", "up (blank to the device)"},
    {"F9", "redraw the menu"},
    {"F10", "redraw the menu"},
    {"Shift-F9", "upload a file to the device"},
    {"Shift-F10", "download from the device into a file"},
    {"Alt-F9", "line parameters"},
    {"Alt-F10", "quit"},
};

}  // namespace

// Stands between the two unnamed namespaces because the header declares it for other files; inside
// one of them it would be a different function, local to this file.
void printUsage(FILE* out) { std::fprintf(out, "Usage: %s [OPTIONS] [DEVICE]\n", kProgramName); }

namespace {

// What the program is, and its options, with the reason a build has no network ports
// where it has none.
void printOptionHelp(FILE* out, const char* networkMissing, const char* scriptsMissing) {
    // The text is itself the format string, so a literal percent sign added to it has to be
    // written twice. The option list is split over several calls so that the two conditional notes
    // can stand directly below the options they concern.
    std::fprintf(
        out,
        "\n"
        "Front end for a 58zz device programmer on the serial line: the device's menu and\n"
        "messages on an 80 x 25 screen, uploads of text files to the device, downloads\n"
        "from it, and the line parameters.\n"
        "\n"
        "Options:\n"
        "  DEVICE, -p, --port DEVICE\n"
        "                         the serial device that stands for COM1 (default /dev/ttyS0);\n"
        "                         one that is not there yet is waited for\n"
        "  rfc2217://HOST:PORT    a serial port on another machine, served by an RFC 2217\n"
        "                         server such as ser2net: line settings and DTR/RTS reach\n"
        "                         it, carrier detect, DSR and CTS come from it\n"
        "  tcp://HOST:PORT        a raw TCP byte stream (ser2net's raw mode, a device\n"
        "                         server): the lines read as on, no line settings are sent;\n"
        "                         a network port that cannot be reached or breaks reads as\n"
        "                         unplugged and is connected again about once a second\n");
    if (networkMissing != nullptr)
        std::fprintf(out, "                         (%s)\n", networkMissing);
    // Defaults such as offset 0000 and 30 seconds are plain text here, not read from the option
    // parser; a default changed there has to be changed here too.
    std::fprintf(
        out,
        "  --simulate             talk to the built-in simulated device instead of a port:\n"
        "                         a model of a 58zz programmer for trying and testing this\n"
        "                         program, not the real device; it takes the line settings\n"
        "                         of the parameter file (XON/XOFF, end character 00)\n"
        "  --ignore-modem-lines   treat carrier detect, DSR and CTS as on, for adapters\n"
        "                         that report lines that are not wired (and for ser2net\n"
        "                         serving a pty, which reports them all off)\n"
        "  --log FILE             append every byte the device sends, as it came, to FILE\n"
        "                         (made with mode 0644 when missing; written at least once a\n"
        "                         second and at the end)\n"
        "  --headless             no screen, even on a terminal: the message window's\n"
        "                         lines go to standard output as plain text, the port's\n"
        "                         state and each transfer's end to standard error; so\n"
        "                         also, by itself, where standard output is no terminal\n"
        "                         or TERM is not set. Runs until a signal ends it (exit\n"
        "                         status 0, as Alt-F10)\n"
        "  --upload FILE          a scripted session: wait for the device, upload FILE\n"
        "                         through the system's upload (Shift-F9, the name, the\n"
        "                         offset) and end when it ends\n"
        "  --offset HEX           with --upload: the offset, up to four hexadecimal digits\n"
        "                         (default 0000)\n"
        "  --download FILE        the same for a download (Shift-F10, the name)\n"
        "  --force                with --download: an existing FILE may be overwritten\n"
        "  --script FILE [ARG...] run the Lua 5.4 script FILE as the operator; every\n"
        "                         argument after FILE is the script's (arg[1]...)\n"
        "  --wait SECONDS         how long a scripted session waits for the device (DSR,\n"
        "                         then its prompt '*') before it gives up (default 30)\n");
    // Placed after --wait, the last of the scripted session's options, so that it closes that
    // group. The caller passes the same reason that scriptRefusal in main.cpp gives when such an
    // option is used. The parameter defaults to null in the header, which leaves the note out.
    if (scriptsMissing != nullptr)
        std::fprintf(out, "                         (%s)\n", scriptsMissing);
    std::fprintf(
        out,
        "  -l, --list             list the serial ports there are, with their stable names\n"
        "                         (/dev/serial/by-id) and what the system knows of them\n"
        "  -h, --help             show this help and exit\n"
        "  -V, --version          show the version and exit\n"
        "\n");
}

// The keys, each with the Esc sequences that stand for it.
void printKeyHelp(FILE* out) {
    // The hold time is kept in microseconds and shown in milliseconds, so 1000 µs would read as 1
    // ms. The cast is needed because fprintf does not convert its variable arguments, and %d
    // requires an int.
    std::fprintf(out,
                 "Keys (many terminals keep some function keys for themselves; the key after Esc,\n"
                 "typed within %d ms, stands for the function key everywhere):\n",
                 static_cast<int>(host::KeyDecoder::kEscapeHoldMicros / 1000));
    for (const CommandKey& key : kCommandKeys) {
        // Declared inside the loop so that each key starts with an empty list.
        std::string alternatives;
        for (const host::EscapeAlternative& a : host::escapeAlternatives()) {
            // Compares the characters, not the pointers: equal literals in different source files
            // need not share one address.
            if (std::strcmp(a.pcKey, key.pcKey) != 0) continue;
            // The separator goes in front of every entry but the first. Two entries for one key
            // with "q" and "x" after Esc give "Esc q, Esc x".
            if (!alternatives.empty()) alternatives += ", ";
            alternatives += "Esc ";
            alternatives += a.after;
        }
        // The widths are minimums: shorter text is padded, longer text is printed whole and moves
        // the rest of its row to the right. The purpose starts after 2 + 10 + 1 = 13 columns, and
        // the sequences after 13 + 52 + 1 = 66. A key without sequences ends in blanks.
        std::fprintf(out, "  %-10s %-52s %s\n", key.pcKey, key.purpose, alternatives.c_str());
    }
    // Keys that are not in the table, indented by hand to the same 13 columns as the purposes
    // above.
    std::fprintf(
        out,
        "  0-9, A-F   sent to the device\n"
        "  Esc        Esc alone (given to the program after the wait), or Esc Esc at once\n"
        "  Alt-key    Esc and a key together, as terminals send Alt: the PC key with Alt,\n"
        "             ignored in the terminal loop, refused in a field; no alternative\n"
        "  Ctrl-C     ends the program (status 130) at a name prompt and in the parameter\n"
        "             screen's text fields; elsewhere a key that does nothing\n"
        "\n");
}

// Where the files are looked for, the network ports and the exit status.
void printFileHelp(FILE* out, const char* sampleFolder) {
    // The three %s take the arguments in order: the sample folder, then the program name for each
    // of the two example commands. A conversion added or moved in the text needs the same change
    // in the argument list. The doubled backslashes print as \n for the shell's own printf to turn
    // into line breaks; a single one would break the one-line example apart. The status numbers
    // are written out, so they have to be kept in step with the constants in main.cpp.
    std::fprintf(
        out,
        "Files:\n"
        "  58ZZ       the device menu: 25 lines of 82 bytes, code page 437 (required)\n"
        "  COM1DEF    the line parameters, read at start, written from the parameter screen\n"
        "  Both are looked for in the current folder, then in $XDG_CONFIG_HOME/58zz-pc\n"
        "  (~/.config/58zz-pc), the menu last in %s; in any letter case\n"
        "  when the exact name is missing. Transfer files are named on the screen, exactly;\n"
        "  code page 437 names are stored as UTF-8.\n"
        "\n"
        "Network ports: ser2net serves a programmer on another machine with a connection\n"
        "like this in /etc/ser2net/ser2net.yaml (then: %s rfc2217://HOST:2217):\n"
        "  connection: &programmer\n"
        "    accepter: telnet(rfc2217),tcp,2217\n"
        "    connector: serialdev,/dev/ttyUSB0,9600n81,local\n"
        "    options:\n"
        "      kickolduser: true\n"
        "To try it against the simulated device on this machine (one line; a pty has no\n"
        "modem lines, hence --ignore-modem-lines):\n"
        "58zz-sim --link /tmp/58zz & printf 'connection: &sim\\n  accepter: telnet(rfc2217),"
        "tcp,127.0.0.1,2217\\n  connector: serialdev,/tmp/58zz,9600n81,local\\n' > /tmp/58zz.yaml "
        "&& ser2net -n -c /tmp/58zz.yaml & sleep 1; %s rfc2217://127.0.0.1:2217 "
        "--ignore-modem-lines\n"
        "\n"
        "Exit status:\n"
        "  0          left with Alt-F10 (Esc q, Esc x); after --help, --version, --list\n"
        "  1          start-up failed: the menu file missing or unreadable; the port\n"
        "             refused (in use, permission denied, not a serial port); the --log\n"
        "             file not opened; a screen without a terminal on standard input,\n"
        "             or a terminal of an unknown type\n"
        "  2          usage: a bad command line, or a network port this program cannot\n"
        "             open (a build without network ports)\n"
        "  3          a scripted session's transfer ended other than normally (cut, timed\n"
        "             out, aborted, a file error)\n"
        "  4          the script failed (a Lua error, named with file and line) or timed\n"
        "             out waiting for the system, or the session ended before it (Alt-F10,\n"
        "             a signal in a headless session)\n"
        "  5          the device was not ready (DSR, then its prompt) within --wait\n"
        "  128 + N    signal N ended it: 129 SIGHUP, 130 SIGINT, 131 SIGQUIT, 143 SIGTERM\n"
        "             (a headless session takes them as Alt-F10: 0)\n"
        "  130        Ctrl-C at a name prompt or in a text field of the parameter screen\n"
        "A script's os.exit(n) gives n; a script that ends by itself gives 0, and so does\n"
        "--upload or --download whose transfer ended normally.\n",
        sampleFolder, kProgramName, kProgramName);
}

}  // namespace

// sampleFolder goes to a %s and must not be null, unlike the two reasons. The pointers are used
// only during the call, so main can pass the text of a temporary string.
void printHelp(FILE* out, const char* sampleFolder, const char* networkMissing,
               const char* scriptsMissing) {
    printUsage(out);
    // Its text opens with an empty line, which separates it from the usage line; the option and
    // key sections each end with one for the section that follows.
    printOptionHelp(out, networkMissing, scriptsMissing);
    printKeyHelp(out);
    printFileHelp(out, sampleFolder);
}

}  // namespace host
