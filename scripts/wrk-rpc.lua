-- wrk script: POSTs one JSON-RPC call on every request, the method from the
-- METHOD environment variable and its params (JSON text) from PARAMS.
local method = os.getenv("METHOD") or "condenser_api.get_dynamic_global_properties"
local params = os.getenv("PARAMS")
if params == nil or params == "" then
  params = "[]"
  if method == "condenser_api.get_accounts" then params = '[["alice","bob"]]' end
end
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"jsonrpc":"2.0","method":"' .. method .. '","params":' .. params .. ',"id":1}'
