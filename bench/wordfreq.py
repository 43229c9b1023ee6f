# Word frequencies over a generated text: string building, splitting and dicts.
seed = 7


def rand(n):
    global seed
    seed = (seed * 1029 + 12345) % 1048576
    return (seed // 16) % n


def main():
    syl = ["ka", "lo", "mi", "ne", "tar", "su", "ri", "po", "den", "va"]
    counts = {}
    total = 0
    for _ in range(60000):
        words = []
        for _ in range(12):
            words.append("".join(syl[rand(len(syl))] for _ in range(1 + rand(3))))
        line = " ".join(words) + " "
        for w in line.split():
            counts[w] = counts.get(w, 0) + 1
            total += 1
    print("words", total, "distinct", len(counts))
    items = sorted(counts.items())
    check = 0
    for i, (_, c) in enumerate(items, 1):
        check = (check + i * c) % 1000003
    print("checksum", check)
    for w, c in sorted(items, key=lambda kv: (-kv[1], kv[0]))[:10]:
        print(w, c)


main()
