# A producer/consumer pipeline of generators: each stage pulls its next value
# from the one before it.
from itertools import islice


def produce(n):
    seed = 3
    for _ in range(n):
        seed = (seed * 1029 + 12345) % 1048576
        yield seed // 16


def multiples(src, k):
    for x in src:
        if x % k == 0:
            yield x


def groups(src, n):
    while True:
        total = got = 0
        for x in islice(src, n):
            total += x
            got += 1
        if got == 0:
            return
        yield total


def main():
    count = total = biggest = 0
    for x in groups(multiples(produce(5400001), 3), 10):
        count += 1
        total += x
        biggest = max(biggest, x)
    print("groups", count, "total", total, "biggest", biggest)


main()
