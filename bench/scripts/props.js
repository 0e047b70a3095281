// 1 million iterations of o.x = o.x + 1; o.y = o.x (two gets and two sets each). Prints o.x + o.y.
function run() {
    const o = {x: 0, y: 0};
    for (let i = 0; i < 1000000; i++) {
        o.x = o.x + 1;
        o.y = o.x;
    }
    return o.x + o.y;
}
console.log(run());
