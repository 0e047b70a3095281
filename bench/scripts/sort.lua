-- Sorting 100,000 objects by a key with a comparator. The keys come from a fixed Park-Miller
-- sequence; prints a checksum of the sorted keys (sum of key * position mod 1000003).
local function run()
    local a, seed = {}, 12345
    for i = 1, 100000 do
        seed = (seed * 16807) % 2147483647
        a[i] = {key = seed % 1000000}
    end
    table.sort(a, function(p, q) return p.key < q.key end)
    local sum = 0
    for i = 1, 100000 do
        sum = (sum + a[i].key * i) % 1000003
    end
    return sum
end
print(run())
