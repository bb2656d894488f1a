-- Programs a part from an Intel HEX file and checks it: 58zz-pc --script program.lua FILE
-- Uploads FILE into the device's buffer, programs the chip from it (F4 D, the device's
-- Program), reads the chip back into the buffer (F4 8, Copy) and downloads it, then
-- compares every data byte of FILE with what came back. Exit 0 only when all match.
local file = arg[1]
if not file then error("usage: --script program.lua FILE") end

-- The data records of an Intel HEX text: address -> byte.
local function data(text)
  local memory, count = {}, 0
  for line in text:gmatch("[^\r\n]+") do
    local n, address, kind, bytes = line:match("^:(%x%x)(%x%x%x%x)(%x%x)(%x*)")
    if n and tonumber(kind, 16) == 0 then
      address = tonumber(address, 16)
      for i = 0, tonumber(n, 16) - 1 do
        memory[address + i] = tonumber(bytes:sub(2 * i + 1, 2 * i + 2), 16)
        count = count + 1
      end
    end
  end
  return memory, count
end

local function read(name)
  local f = assert(io.open(name, "rb"))
  local text = f:read("a")
  f:close()
  return text
end

local up = zz.upload(file)
if not up.ok then print("upload: " .. up.ended .. " (" .. up.message .. ")") os.exit(3) end

zz.key("F4")
zz.type("D")
-- "Programmieren o.k." or "Programmierfehler bei Adresse ...", a line of its own.
local answer = zz.expect("(Programmier[^\n]*)\n", 60)
print("program: " .. tostring(answer))
if not answer or not answer:find("o%.k%.") then os.exit(1) end

zz.key("F4")
zz.type("8")
if not zz.expect("Chip in Puffer kopiert", 30) then error("the device did not read the chip back") end

local back = file .. ".back"
if #back > 19 then back = "readback.hex" end
os.remove(back)
local down = zz.download(back)
if not down.ok then print("read back: " .. down.ended) os.exit(3) end

local want, count = data(read(file))
local got = data(read(back))
local bad = 0
for address, byte in pairs(want) do
  if got[address] ~= byte then bad = bad + 1 end
end
print(("compared %d bytes: %d differ"):format(count, bad))
os.exit(bad == 0 and count > 0 and 0 or 1)
