-- Neovim's own LSP client against robdd-ground --lsp, headless, on the
-- project in $LSP_PROJECT (a copy of tests/lsp/project): the diagnostic
-- at the call's range, hover, the code action, a fix that clears the
-- diagnostic, and a clean shutdown. Run by nvim_test.sh; it ends Neovim
-- with status 0 when every check holds, 1 otherwise.
local exe = os.getenv('ROBDD_GROUND')
local project = os.getenv('LSP_PROJECT')
local wait_ms = 60000  -- a guard against a hang, not a measurement
local failures = 0

local function check(ok, what)
  if ok then
    io.stdout:write('ok: ' .. what .. '\n')
  else
    failures = failures + 1
    io.stdout:write('FAIL: ' .. what .. '\n')
  end
end

-- Waits for cond (polled, up to wait_ms): a check that fails with a
-- message saying what did not happen within the deadline.
local function waited(cond, what)
  local ok = vim.wait(wait_ms, cond, 20)
  check(ok, ok and what or (what .. ': not within ' .. (wait_ms / 1000) .. ' s'))
  return ok
end

local function finish()
  io.stdout:flush()
  vim.cmd(failures == 0 and 'qall!' or 'cquit! 1')
end

local function main()
  local file = project .. '/shop.pl'
  vim.cmd('edit ' .. vim.fn.fnameescape(file))
  local buf = vim.api.nvim_get_current_buf()
  local exit_code
  local id = vim.lsp.start_client({
    name = 'robdd-ground',
    cmd = { exe, '--lsp' },
    root_dir = project,
    workspace_folders = { { uri = vim.uri_from_fname(project), name = 'project' } },
    on_exit = function(code) exit_code = code end,
  })
  check(id ~= nil, 'the client started the server')
  vim.lsp.buf_attach_client(buf, id)
  local client = vim.lsp.get_client_by_id(id)

  -- The diagnostic, at the call's range (byte columns in Neovim: the server
  -- counts UTF-16 units, and the line has a non-ASCII atom before the call).
  waited(function() return #vim.diagnostic.get(buf) > 0 end, 'a diagnostic arrived')
  local d = vim.diagnostic.get(buf)[1] or {}
  local line = vim.api.nvim_buf_get_lines(buf, 6, 7, false)[1]
  local b, e = line:find('atom_length(Name, N)', 1, true)
  check(d.lnum == 6, 'the diagnostic is on line 7 (got ' .. tostring(d.lnum) .. ')')
  check(d.col == b - 1 and d.end_col == e,
        'it covers the call atom_length(Name, N) (got ' .. tostring(d.col) .. '..' .. tostring(d.end_col) .. ')')
  check(d.source == 'robdd-ground', 'its source is robdd-ground')
  local code = d.code or (d.user_data and d.user_data.lsp and d.user_data.lsp.code)
  check(code == 'instantiation-error', 'its code is stable (got ' .. tostring(code) .. ')')
  check(d.severity == vim.diagnostic.severity.WARN, 'it is a warning')
  check((d.message or ''):find('atom_length/2 with argument 1', 1, true) ~= nil, 'it names the call and argument')

  -- Hover on a call of another file's predicate: the workspace is the program.
  local row = 7
  local col = vim.api.nvim_buf_get_lines(buf, row, row + 1, false)[1]:find('scale', 1, true)
  local hover, hover_err = vim.lsp.buf_request_sync(buf, 'textDocument/hover', {
    textDocument = { uri = vim.uri_from_bufnr(buf) },
    position = { line = row, character = col },
  }, wait_ms)
  check(hover ~= nil, 'hover was answered' .. (hover_err and (' (' .. tostring(hover_err) .. ')') or ''))
  local value = ''
  for _, r in pairs(hover or {}) do
    if r.result and r.result.contents then value = r.result.contents.value or '' end
  end
  check(value:find('util:scale/3', 1, true) ~= nil, 'hover names util:scale/3')
  check(value:find('A1 ∧ A2 ∧ A3', 1, true) ~= nil, 'hover gives its success pattern')
  check(value:find('called ground: [1,2]', 1, true) ~= nil, 'hover gives its call pattern')
  check(value:find('%! scale(++X, ++F, -Y)', 1, true) ~= nil, 'hover gives its inferred mode line')

  -- Fix the line: the diagnostic goes away.
  vim.api.nvim_buf_set_lines(buf, 6, 7, false, { "    Label = 'café', atom_length(Label, N)," })
  waited(function() return #vim.diagnostic.get(buf) == 0 end, 'the fix cleared the diagnostic')

  -- The code action on the undocumented total/2 inserts its mode line.
  local actions, actions_err = vim.lsp.buf_request_sync(buf, 'textDocument/codeAction', {
    textDocument = { uri = vim.uri_from_bufnr(buf) },
    range = { start = { line = 11, character = 0 }, ['end'] = { line = 11, character = 0 } },
    context = { diagnostics = {} },
  }, wait_ms)
  check(actions ~= nil, 'the code actions were answered' .. (actions_err and (' (' .. tostring(actions_err) .. ')') or ''))
  local action
  for _, r in pairs(actions or {}) do
    for _, a in ipairs(r.result or {}) do
      if a.title:find('total', 1, true) then action = a end
    end
  end
  check(action ~= nil, 'a code action is offered for total/2')
  if action then
    vim.lsp.util.apply_workspace_edit(action.edit, client.offset_encoding)
    local inserted = vim.api.nvim_buf_get_lines(buf, 10, 12, false)
    check(inserted[1] == '%! total(++A1, -T)', 'the mode line is inserted (got ' .. tostring(inserted[1]) .. ')')
    check(inserted[2] == 'total([], 0).', 'above the first clause')
  end

  vim.lsp.stop_client(id)
  waited(function() return exit_code ~= nil end, 'the server stopped')
  check(exit_code == 0, 'after shutdown and exit its status is 0 (got ' .. tostring(exit_code) .. ')')
end

local ok, err = pcall(main)
if not ok then
  failures = failures + 1
  io.stdout:write('FAIL: ' .. tostring(err) .. '\n')
end
finish()
