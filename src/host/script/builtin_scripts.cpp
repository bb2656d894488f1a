/*
 * Holds Lua source as C strings that ScriptTerminal compiles at run time. The prelude runs in its
 * constructor, after the zz functions are registered: it keeps five private ones in locals and
 * removes them from zz, while zz._report stays for the two command-line scripts. Both transfers
 * wait for a quiet screen and read the counts of ended and begun transfers before pressing the
 * command key, so that an earlier transfer is not taken for the new one. They then answer the
 * prompts in order, wait for the end and read the closing words.
 */
#include "host/script/builtin_scripts.h"

namespace host {

// The transfers go through the system's own dialogs, as an operator's keys would: the
// command key, the file name at its prompt, the offset (four digits end that field), and
// for a download over an existing file the J that allows it. They wait on the message
// window, and take what they waited for from it, as zz.expect does.
const char* const kScriptPrelude = R"lua(
local zz = zz
local waitany, transfers, awaittransfer, lastline, quiet =
    zz._waitany, zz._transfers, zz._awaittransfer, zz._lastline, zz._quiet
zz._waitany, zz._transfers, zz._awaittransfer, zz._lastline, zz._quiet = nil, nil, nil, nil, nil

-- The system's name field takes 19 characters.
local kNameMax = 19
-- How long the system may take to show a prompt, or to begin a transfer once asked.
local kPromptSeconds = 10
-- How long its closing words may take after a transfer's end.
local kClosingSeconds = 3
-- A transfer begins once the screen has been still this long: the device's answer to what
-- went before (an upload's "o.k.", its prompt) must not run into a download's data.
local kQuietSeconds = 0.1

local function checkName(what, file)
  if type(file) ~= "string" or #file == 0 or #file > kNameMax then
    error(("%s: the system's file name field takes 1 to %d characters: %s"):format(
      what, kNameMax, tostring(file)), 3)
  end
end

local function notStarted(ended)
  return {ok = false, ended = ended, lines = 0, bytes = 0, message = lastline()}
end

-- After the end, the system's closing words; a download's question whether to delete a
-- file it could not finish is answered no (it keeps what arrived).
local function closing(result, upload)
  local text, message = "", nil
  local patterns = upload and {"beendet", "abgebrochen"}
    or {"Datei geschlossen%.", "unvollstaendig%.", "loeschen%? %(J/N%)", "nicht abgeschlossen"}
  for _ = 1, 3 do
    local i, _, seen = waitany(patterns, kClosingSeconds)
    if not i then break end
    text = text .. seen
    message = seen:match("([^\n]*)$")
    if not upload and i == 3 then zz.type("N") break end
    if upload or i ~= 1 or result.ended == "normal" or result.ended == "stopped" then break end
  end
  if result.ended == "aborted" and (text:find("Timeout") or text:find("Zeitueberschreitung")) then
    result.ended = "timeout"
  end
  result.message = message or lastline()
  return result
end

function zz.upload(file, offset)
  checkName("zz.upload", file)
  offset = offset or 0
  if type(offset) == "string" then offset = tonumber(offset, 16) end
  if math.type(offset) ~= "integer" or offset < 0 or offset > 0xFFFF then
    error("zz.upload: the offset is a number from 0 to 0xFFFF (or its hexadecimal digits)", 2)
  end
  quiet(kQuietSeconds)
  local ended, begun = transfers()
  zz.key("Shift-F9")
  if not waitany({"Welche Datei soll gesendet werden"}, kPromptSeconds) then
    error("zz.upload: the system did not ask for the file to send", 2)
  end
  zz.type(file)
  zz.key("Enter")
  local i = waitany({"sendebereit", "nicht gefunden"}, kPromptSeconds)
  if i ~= 1 then return notStarted("read error") end
  zz.type(("%04X"):format(offset))
  local result = awaittransfer(ended, begun, kPromptSeconds)
  if not result then return notStarted("not started") end
  return closing(result, true)
end

function zz.download(file)
  checkName("zz.download", file)
  local existing = io.open(file, "r")
  if existing then existing:close() end
  quiet(kQuietSeconds)
  local ended, begun = transfers()
  zz.key("Shift-F10")
  if not waitany({"Unter welchem Namen sollen die Daten gespeichert werden"}, kPromptSeconds) then
    error("zz.download: the system did not ask for the file's name", 2)
  end
  zz.type(file)
  zz.key("Enter")
  if existing then
    if not waitany({"ueberschreiben%? %(J/N%)"}, kPromptSeconds) then
      error("zz.download: the system did not ask whether to overwrite " .. file, 2)
    end
    zz.type("J")
  end
  local i = waitany({"empfangsbereit", "Fehler beim Anlegen"}, kPromptSeconds)
  if i ~= 1 then return notStarted("write error") end
  local result = awaittransfer(ended, begun, kPromptSeconds)
  if not result then return notStarted("not started") end
  return closing(result, false)
end
)lua";

// The end of a transfer, on standard error, and the exit status: 0 when it ended normally,
// 3 otherwise.
#define ZZ_TRANSFER_REPORT                                                                                           \
    "local function report(what, file, r)\n"                                                                         \
    "  local how = r.ended == 'normal' and 'ended normally' or ('ended: ' .. r.ended)\n"                             \
    "  if not r.ok and r.message ~= '' then how = how .. ' (' .. r.message .. ')' end\n"                             \
    "  if arg[3] == 'report' then zz._report(('58zz-pc: %s %s: %d lines, %d bytes, %s'):format(what, file, r.lines," \
    " r.bytes, how)) end\n"                                                                                          \
    "  os.exit(r.ok and 0 or 3)\n"                                                                                   \
    "end\n"

// The offset arrives as text: startScript formats 256 as "0100", zz.upload reads it back as
// hexadecimal and types the four digits again. A transfer that does not end normally, or a file
// the system does not find, comes back as a table with ok false and gives status 3; if the system
// never asks for the file name, a Lua error ends the session with status 4 instead. The report
// line is queued before os.exit, because that call yields and the script is not resumed after it.
const char* const kUploadScript =
    ZZ_TRANSFER_REPORT "report('upload', arg[1], zz.upload(arg[1], arg[2]))\n";

// A download has no offset, but startScript still fills arg[2] so that "report" stays at arg[3].
// An existing file is overwritten without asking the user: zz.download finds it by opening it for
// reading and answers the system's question with J. When the system asks whether to delete an
// unfinished file the answer is N, so status 3 can leave a partial file behind. A name of 20
// characters raises an error before any key is pressed, giving status 4.
const char* const kDownloadScript =
    ZZ_TRANSFER_REPORT "report('download', arg[1], zz.download(arg[1]))\n";

}  // namespace host
