# Sets: distinct products of a multiplication table, and set algebra on them.


def products(n):
    s = set()
    for i in range(1, n + 1):
        for j in range(i, n + 1):
            s.add(i * j)
    return s


def main():
    for n in range(300, 2101, 300):
        print(f"distinct products up to {n}: {len(products(n))}")
    a = products(400)
    b = set()
    for x in range(1, 160001, 3):
        b.add(x)
    both = a & b
    either = a | b
    only = a - b
    print("both", len(both), "either", len(either), "only", len(only))
    total = 0
    for x in range(1, 200001):
        if x in both:
            total += x
    for x in both:
        either.discard(x)
    print("sum of common", total, "left after delete", len(either))


main()
