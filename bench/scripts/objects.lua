-- 2 million short-lived tables {a = i, b = i & 7}; each is read once (sum of b) and dropped.
-- Prints the sum.
local function run()
    local sum = 0
    for i = 0, 1999999 do
        local o = {a = i, b = i & 7}
        sum = sum + o.b
    end
    return sum
end
print(run())
