-- wrk script: POSTs one JSON-RPC call (method from the METHOD environment
-- variable) on every request.
local method = os.getenv("METHOD") or "condenser_api.get_dynamic_global_properties"
local params = "[]"
if method == "condenser_api.get_accounts" then params = '[["alice","bob"]]' end
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"jsonrpc":"2.0","method":"' .. method .. '","params":' .. params .. ',"id":1}'
