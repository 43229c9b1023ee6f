# N-queens by recursive generators over the free squares.


def solve(n):
    rows = [False] * n
    up = [False] * (2 * n - 1)
    down = [False] * (2 * n - 1)
    col = [0] * n

    def q(c):
        for r in range(n):
            if not rows[r] and not up[n - 1 + r - c] and not down[r + c]:
                rows[r] = up[n - 1 + r - c] = down[r + c] = True
                col[c] = r + 1
                if c == n - 1:
                    yield col
                else:
                    yield from q(c + 1)
                rows[r] = up[n - 1 + r - c] = down[r + c] = False

    count = 0
    first = None
    for board in q(0):
        count += 1
        if first is None:
            first = "".join(str(r) + " " for r in board)
    return count, first


for n in range(6, 13):
    count, first = solve(n)
    print(f"{n} queens: {count} solutions, first {first}")
