# String building from many small pieces: numbers spelt in letters with
# str.translate, some of them upper-cased, joined into lines of about 70
# characters.


def main():
    spell = str.maketrans("0123456789", "qwertyuiop")
    lines = []
    line = ""
    for i in range(1, 2000001):
        code = str(i * 7919 % 1000003).translate(spell)
        if i % 3 == 0:
            code = code.upper()
        line += "k" + str(i) + "=" + code + ";"
        if len(line) > 70:
            lines.append(line)
            line = ""
    if line:
        lines.append(line)
    size = check = 0
    for line in lines:
        size += len(line)
        check = (check + ord(line[len(line) // 2])) % 1000003
    print("lines", len(lines), "characters", size, "checksum", check)
    print(lines[0])
    print(lines[-1])


main()
