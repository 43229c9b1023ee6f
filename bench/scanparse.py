# Parsing generated log lines with str.split; totals kept in dicts.
seed = 11


def rand(n):
    global seed
    seed = (seed * 1029 + 12345) % 1048576
    return (seed // 16) % n


def main():
    methods = ["GET", "PUT", "POST", "HEAD", "DELETE"]
    statuses = [200, 201, 301, 404, 500]
    segs = ["api", "user", "item", "img", "doc", "v2", "list"]
    bymethod = {}
    bystatus = {}
    totaldepth = 0
    deepest = ""
    for _ in range(300000):
        line = methods[rand(len(methods))] + "  "
        for _ in range(1 + rand(5)):
            line += "/" + segs[rand(len(segs))]
        line += " " + str(statuses[rand(len(statuses))]) + " " + str(rand(50000))
        m, path, st, sz = line.split()
        st = int(st)
        sz = int(sz)
        totaldepth += path.count("/")
        if len(path) > len(deepest):
            deepest = path
        bymethod[m] = bymethod.get(m, 0) + 1
        bystatus[st] = bystatus.get(st, 0) + sz
    for m, c in sorted(bymethod.items()):
        print(m, c)
    for st, c in sorted(bystatus.items()):
        print(st, c)
    print("depth", totaldepth, "longest", deepest)


main()
