# Word counts over a generated text of mixed case: each line lowered, its words
# found with a regular expression, counted in a Counter, then ranked by count.
import re
from collections import Counter

seed = 5


def rand(n):
    global seed
    seed = (seed * 1029 + 12345) % 1048576
    return (seed // 16) % n


def make_text():
    syl = ["ka", "lo", "mi", "ne", "tar", "su", "ri", "po", "den", "va", "ul",
           "sen", "bo", "qui", "es"]
    vocab = []
    for _ in range(20000):
        w = "".join(syl[rand(len(syl))] for _ in range(2 + rand(4)))
        vocab += [w, w.capitalize(), w.upper()]
    lines = []
    for _ in range(100000):
        parts = []
        for _ in range(10 + rand(5)):
            k = rand(1 + rand(20000))
            form = 0 if rand(10) < 7 else 1 + rand(2)
            parts.append(vocab[3 * k + form])
            parts.append({0: ", ", 1: ". "}.get(rand(9), " "))
        lines.append("".join(parts))
    return lines


def main():
    lines = make_text()
    word = re.compile(r"[a-z]+")
    counts = Counter()
    for line in lines:
        counts.update(word.findall(line.lower()))
    print("words", sum(counts.values()), "distinct", len(counts))
    ranked = sorted(counts.items(), key=lambda kv: kv[1])
    check = 0
    for i, (_, c) in enumerate(ranked, 1):
        check = (check + i * c) % 1000003
    print("checksum", check)
    for w, c in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[:10]:
        print(w, c)


main()
