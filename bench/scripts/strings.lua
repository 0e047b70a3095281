-- 200,000 string concatenations: s = s .. i; when s is longer than 1000 characters its length is
-- added to a total and s starts again empty. Prints the total plus the length of the last s.
local function run()
    local s, total = "", 0
    for i = 0, 199999 do
        s = s .. i
        if #s > 1000 then
            total = total + #s
            s = ""
        end
    end
    return total + #s
end
print(run())
