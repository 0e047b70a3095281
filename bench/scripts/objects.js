// 2 million short-lived objects {a: i, b: i & 7}; each is read once (sum of b) and dropped.
// Prints the sum.
function run() {
    let sum = 0;
    for (let i = 0; i < 2000000; i++) {
        const o = {a: i, b: i & 7};
        sum += o.b;
    }
    return sum;
}
console.log(run());
