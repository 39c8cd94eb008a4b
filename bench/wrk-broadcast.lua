-- wrk script: sends pre-signed broadcast bodies (one per line of the file
-- named by BODIES) and checks every answer.
--
-- The bodies from FIRST (0-based, default 0) up to LAST (exclusive, default
-- all) are split evenly between the THREADS wrk threads; each thread sends its share in order, once. A thread whose
-- share is used up sends condenser_api.get_version instead (not counted), so
-- a run can also be used to load a known number of transactions. At the end
-- it prints "broadcast answers: <accepted> accepted, <bad> bad, <n> threads
-- ran out of bodies" and the first bad answer.
local bodies = {}
local threads = {}
local first = tonumber(os.getenv("FIRST") or "0")
local filler = '{"jsonrpc":"2.0","method":"condenser_api.get_version","params":[],"id":0}'

function setup(thread)
  thread:set("index", #threads)
  table.insert(threads, thread)
end

function init(args)
  local all = {}
  for line in io.lines(os.getenv("BODIES")) do all[#all + 1] = line end
  local last = tonumber(os.getenv("LAST") or tostring(#all))
  if last > #all then last = #all end
  local n = last - first
  local tcount = tonumber(os.getenv("THREADS") or "1")
  local share = math.floor(n / tcount)
  local from = first + index * share + 1
  for i = from, from + share - 1 do bodies[#bodies + 1] = all[i] end
  next_body = 1
  accepted = 0
  bad = 0
  ran_out = 0
  first_bad = ""
  wrk.method = "POST"
  wrk.headers["Content-Type"] = "application/json"
end

function request()
  local body = bodies[next_body]
  if body == nil then
    ran_out = 1
    return wrk.format(nil, nil, nil, filler)
  end
  next_body = next_body + 1
  return wrk.format(nil, nil, nil, body)
end

function response(status, headers, body)
  if status == 200 and body:find('"trx_num":', 1, true) and body:find('"result":', 1, true) then
    accepted = accepted + 1
  elseif not (status == 200 and body:find('"blockchain_version"', 1, true)) then
    bad = bad + 1
    if first_bad == "" then first_bad = status .. " " .. body:sub(1, 300) end
  end
end

function done(summary, latency, requests)
  local a, b, r, fb = 0, 0, 0, ""
  for _, t in ipairs(threads) do
    a = a + t:get("accepted")
    b = b + t:get("bad")
    r = r + t:get("ran_out")
    if fb == "" then fb = t:get("first_bad") end
  end
  io.write(string.format("broadcast answers: %d accepted, %d bad, %d threads ran out of bodies\n", a, b, r))
  if fb ~= "" then io.write("first bad answer: " .. fb .. "\n") end
end
