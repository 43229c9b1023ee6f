# String building and transformation: concatenation, translate, reverse and slices.
import string

ROT = "nopqrstuvwxyzabcdefghijklm"
TO_ROT = str.maketrans(string.ascii_lowercase, ROT)
FROM_ROT = str.maketrans(ROT, string.ascii_lowercase)
TO_UPPER = str.maketrans(string.ascii_lowercase, string.ascii_uppercase)
DIGITS_TO_LETTERS = str.maketrans("0123456789", "abcdefghij")


def main():
    s = ""
    for i in range(1, 40001):
        s += "w" + str(i) + str(i).translate(DIGITS_TO_LETTERS) + " "
    print("built", len(s), "characters")
    count = check = 0
    for _ in range(50):
        t = s.translate(TO_ROT)
        upper = t.translate(TO_UPPER)
        r = upper[::-1]
        for i in range(0, len(r) - 4, 37):
            piece = r[i:i + 5]
            if piece < "M":
                count += 1
            check = (check + ord(piece[2])) % 1000003
        s = r[:len(r) // 2] + t[len(t) // 2:].translate(FROM_ROT)
    print("sections before M", count, "checksum", check)
    print("start", s[:30])
    print("end", s[-30:])
    pal = 0
    for i in range(1, 3000001):
        t = str(i)
        if t == t[::-1]:
            pal += 1
    print("palindromic numbers", pal)


main()
