-- Reads the part in the device into a file: 58zz-pc --script read.lua FILE
-- The device's Copy (F4 8) reads the chip into its buffer; the download brings the buffer
-- into FILE (overwritten when it exists). Exit 0 when the download ended normally.
local file = arg[1]
if not file then error("usage: --script read.lua FILE") end
zz.key("F4")
zz.type("8")
if not zz.expect("Chip in Puffer kopiert", 30) then error("the device did not read the chip") end
local r = zz.download(file)
print(("read %s: %d lines, %d bytes, %s"):format(file, r.lines, r.bytes, r.ended))
os.exit(r.ok and 0 or 3)
