# Recursive function calls: the doubly recursive Fibonacci function.


def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


for i in range(25, 35, 3):
    print(f"fib({i}) = {fib(i)}")
