# Large-integer arithmetic: factorials and Fibonacci numbers, and their digits.
import sys

if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)


def describe(label, i):
    s = str(i)
    total = sum(int(d) for d in s)
    print(f"{label}: {len(s)} digits, digit sum {total}, leading {s[:20]}, "
          f"trailing zeros {len(s) - len(s.rstrip('0'))}")


for n in range(2000, 14001, 3000):
    f = 1
    for i in range(2, n + 1):
        f *= i
    describe(f"{n}!", f)
a, b = 0, 1
for _ in range(50000):
    a, b = b, a + b
describe("fib(50000)", a)
describe("fib(50000) mod 1000000007", a % 1000000007)
