// Sorting 100,000 objects by a key with a comparator. The keys come from a fixed Park-Miller
// sequence; prints a checksum of the sorted keys (sum of key * position mod 1000003).
function run() {
    const a = [];
    let seed = 12345;
    for (let i = 1; i <= 100000; i++) {
        seed = (seed * 16807) % 2147483647;
        a.push({key: seed % 1000000});
    }
    a.sort((p, q) => p.key - q.key);
    let sum = 0;
    for (let i = 1; i <= 100000; i++) {
        sum = (sum + a[i - 1].key * i) % 1000003;
    }
    return sum;
}
console.log(run());
