-- 1 million iterations of o.x = o.x + 1; o.y = o.x (two gets and two sets each). Prints o.x + o.y.
local function run()
    local o = {x = 0, y = 0}
    for i = 0, 999999 do
        o.x = o.x + 1
        o.y = o.x
    end
    return o.x + o.y
end
print(run())
