# Collatz chain lengths for 1 to 2,000,000, with the length of every value
# met kept in a dict: over four million integer keys, many beyond 2^31.


def main():
    known = {1: 1}
    best = bestlen = total = top = 0
    for i in range(1, 2000001):
        n = i
        path = []
        while n not in known:
            path.append(n)
            if n > top:
                top = n
            n = n // 2 if n % 2 == 0 else 3 * n + 1
        length = known[n]
        for m in reversed(path):
            length += 1
            known[m] = length
        total += length
        if length > bestlen:
            best, bestlen = i, length
    print("values", len(known), "highest", top)
    print(f"longest chain from {best}: {bestlen}")
    print("total length", total)


main()
