-- A 10-million-iteration arithmetic loop, x = (x + i * 7) % 1000003. Prints the final x.
local function run()
    local x = 0
    for i = 0, 9999999 do
        x = (x + i * 7) % 1000003
    end
    return x
end
print(run())
