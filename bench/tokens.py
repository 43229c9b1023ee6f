# A tokenizer: a large generated program text is split by a regular expression
# into a list of names, numbers and operator characters.
import re

seed = 13


def rand(n):
    global seed
    seed = (seed * 1029 + 12345) % 1048576
    return (seed // 16) % n


def make_text():
    names = ["count", "i", "total", "index_of", "x1", "buffer", "n", "result",
             "next_item", "y", "offset2", "lo", "hi", "key", "value", "tmp"]
    ops = "+-*/=<>(),;{}[]"
    lines = []
    for _ in range(200000):
        parts = [" " * (2 * rand(4))]
        for _ in range(6 + rand(10)):
            kind = rand(10)
            if kind < 5:
                parts.append(names[rand(len(names))])
            elif kind < 7:
                parts.append(str(rand(100000)))
            else:
                parts.append(ops[rand(len(ops))])
            # A number is always followed by a blank, a name or operator not always.
            if rand(3) > 0 or kind in (5, 6):
                parts.append(" ")
        parts.append("\n")
        lines.append("".join(parts))
    return "".join(lines)


def main():
    text = make_text()
    toks = re.findall(r"[A-Za-z_]\w*|\d+|\S", text)
    nnames = nnums = nops = total = 0
    longest = ""
    distinct = set()
    for t in toks:
        if t[0].isdigit():
            nnums += 1
            total = (total + int(t)) % 1000003
        elif t[0].isalpha() or t[0] == "_":
            nnames += 1
            distinct.add(t)
            if len(t) > len(longest):
                longest = t
        else:
            nops += 1
    print("text", len(text), "tokens", len(toks))
    print("names", nnames, "distinct", len(distinct), "longest", longest)
    print("numbers", nnums, "sum", total)
    print("operators", nops)
    print("token 100000", toks[99999])


main()
