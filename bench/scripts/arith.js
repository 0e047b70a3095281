// A 10-million-iteration arithmetic loop, x = (x + i * 7) % 1000003. Prints the final x.
function run() {
    let x = 0;
    for (let i = 0; i < 10000000; i++) {
        x = (x + i * 7) % 1000003;
    }
    return x;
}
console.log(run());
