-- N-queens by recursive backtracking, each solution passed to a callback.

local function solve(n, found)
  local rows, up, down, col = {}, {}, {}, {}
  local function q(c)
    for r = 1, n do
      if not rows[r] and not up[n + r - c] and not down[r + c - 1] then
        rows[r], up[n + r - c], down[r + c - 1] = true, true, true
        col[c] = r
        if c == n then found(col) else q(c + 1) end
        rows[r], up[n + r - c], down[r + c - 1] = false, false, false
      end
    end
  end
  q(1)
end

for n = 6, 12 do
  local count, first = 0, nil
  solve(n, function(col)
    count = count + 1
    if not first then first = table.concat(col, " ") .. " " end
  end)
  print(n .. " queens: " .. count .. " solutions, first " .. first)
end
