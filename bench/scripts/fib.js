// fib(27) by plain recursion. Prints 196418.
function fib(n) {
    if (n < 2) return n;
    return fib(n - 1) + fib(n - 2);
}
console.log(fib(27));
