-- Parsing generated log lines with string patterns; totals kept in tables.
local seed = 11

local function rand(n)
  seed = (seed * 1029 + 12345) % 1048576
  return (seed // 16) % n
end

local function sorted_keys(t)
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = k end
  table.sort(keys)
  return keys
end

local methods = {"GET", "PUT", "POST", "HEAD", "DELETE"}
local statuses = {200, 201, 301, 404, 500}
local segs = {"api", "user", "item", "img", "doc", "v2", "list"}
local bymethod, bystatus = {}, {}
local totaldepth, deepest = 0, ""
for _ = 1, 300000 do
  local line = methods[1 + rand(#methods)] .. "  "
  for _ = 1, 1 + rand(5) do line = line .. "/" .. segs[1 + rand(#segs)] end
  line = line .. " " .. statuses[1 + rand(#statuses)] .. " " .. rand(50000)
  local m, path, st, sz = line:match("^(%u+) +(%S+) +(%d+) +(%d+)$")
  st, sz = tonumber(st), tonumber(sz)
  local _, depth = path:gsub("/", "")
  totaldepth = totaldepth + depth
  if #path > #deepest then deepest = path end
  bymethod[m] = (bymethod[m] or 0) + 1
  bystatus[st] = (bystatus[st] or 0) + sz
end
for _, m in ipairs(sorted_keys(bymethod)) do print(m .. " " .. bymethod[m]) end
for _, st in ipairs(sorted_keys(bystatus)) do print(st .. " " .. bystatus[st]) end
print("depth " .. totaldepth .. " longest " .. deepest)
