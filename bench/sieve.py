# Lists as arrays and deques: a prime sieve, then a rotating queue.
from collections import deque


def sieve(n):
    flags = [True] * (n + 1)
    flags[0] = flags[1] = False
    for i in range(2, n + 1):
        if flags[i] and i * i <= n:
            for j in range(i * i, n + 1, i):
                flags[j] = False
    count = total = 0
    for i in range(1, n + 1):
        if flags[i]:
            count += 1
            total += i
    return count, total


def josephus(m, k):
    q = deque(range(1, m + 1))
    while len(q) > 1:
        for _ in range(k - 1):
            q.append(q.popleft())
        q.popleft()
    return q[0]


def josephus_back(m, k):
    q = deque()
    for i in range(1, m + 1):
        q.appendleft(i)
    while len(q) > 1:
        for _ in range(k - 1):
            q.appendleft(q.pop())
        q.pop()
    return q[0]


count, total = sieve(5000000)
print(f"primes below 5000000: {count} sum {total}")
for m in range(20000, 260001, 60000):
    print(f"josephus {m} 3: {josephus(m, 3)} {josephus_back(m, 3)}")
