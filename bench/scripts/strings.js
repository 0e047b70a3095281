// 200,000 string concatenations: s = s + i; when s is longer than 1000 characters its length is
// added to a total and s starts again empty. Prints the total plus the length of the last s.
function run() {
    let s = "", total = 0;
    for (let i = 0; i < 200000; i++) {
        s = s + i;
        if (s.length > 1000) {
            total += s.length;
            s = "";
        }
    }
    return total + s.length;
}
console.log(run());
