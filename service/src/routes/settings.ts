import type {
  AutoReply,
  AutoReplyResponse,
  BlockSenderResponse,
  BlockedSender,
  Contact,
  Label,
  MessageLabel,
  OkResponse,
  Preferences,
  ProfileResponse,
  RecipientSuggestion,
  Rule,
  RuleAction,
  RuleInput,
  RuleMatchField,
  RuleMatchType,
  RuleResponse,
  Signature,
  Template,
  TemplateCategory,
  User,
  WithWarning,
} from '../../../types/dedi.js';
import type { App } from '../app.js';
import { badRequest, conflict, notFound, readJson } from '../http/core.js';
import {
  bool,
  color,
  dateOrEmpty,
  email,
  int,
  isEmail,
  oneOf,
  optBool,
  optText,
  pathId,
  requiredText,
  text,
} from '../http/input.js';
import type { Context, Router } from '../http/router.js';
import { messageByUid, requireFolder, folderByName } from '../store/mail.js';
import { all, get, likeEscape, run } from '../store/sql.js';
import { autoReplyOf, preferencesOf, savePreferences, userById, userRecord, type UserRow } from '../store/users.js';

export const MAX_LABELS = 10;
const MAX_PHOTO_CHARS = 3 * 1024 * 1024;
const MATCH_FIELDS: readonly RuleMatchField[] = ['from', 'to', 'subject', 'body', 'any'];
const MATCH_TYPES: readonly RuleMatchType[] = ['contains', 'equals', 'starts_with', 'ends_with'];
const ACTIONS: readonly RuleAction[] = ['move', 'label', 'mark_read', 'delete', 'star', 'forward'];
const CATEGORIES: readonly TemplateCategory[] = ['general', 'sales', 'support', 'follow-up'];

const fresh = (ctx: Context): UserRow => userById(ctx.app.db, ctx.user.id)!;

// ---------------------------------------------------------------------------------------------------------------
// Row mappers

interface LabelRow {
  id: number;
  name: string;
  color: string;
}
const labelOf = (r: LabelRow): Label => ({ id: r.id, name: r.name, color: r.color });

interface RuleRow {
  id: number;
  name: string;
  match_field: RuleMatchField;
  match_type: RuleMatchType;
  match_value: string;
  action: RuleAction;
  action_value: string;
  enabled: number;
}
const ruleOf = (r: RuleRow): Rule => ({
  id: r.id,
  name: r.name,
  matchField: r.match_field,
  matchType: r.match_type,
  matchValue: r.match_value,
  action: r.action,
  actionValue: r.action_value,
  enabled: r.enabled === 1,
});

interface SignatureRow {
  id: number;
  name: string;
  body: string;
  is_default: number;
}
const signatureOf = (r: SignatureRow): Signature => ({
  id: r.id,
  name: r.name,
  body: r.body,
  isDefault: r.is_default === 1,
});

interface TemplateRow {
  id: number;
  name: string;
  subject: string;
  body: string;
  category: TemplateCategory;
  usage_count: number;
}
const templateOf = (r: TemplateRow): Template => ({
  id: r.id,
  name: r.name,
  subject: r.subject,
  body: r.body,
  category: r.category,
  usageCount: r.usage_count,
});

interface BlockedRow {
  id: number;
  email: string;
  created_at: string;
}
const blockedOf = (r: BlockedRow): BlockedSender => ({ id: r.id, email: r.email, createdAt: r.created_at });

// ---------------------------------------------------------------------------------------------------------------

function preferenceChanges(app: App, user: UserRow, body: Record<string, unknown>): Partial<Preferences> {
  const out: Partial<Preferences> = {};
  const has = (k: string) => body[k] !== undefined;
  if (has('theme')) out.theme = oneOf(body, 'theme', ['light', 'dark', 'system'] as const);
  if (has('timezone')) {
    const tz = text(body, 'timezone', { trim: true, max: 64 });
    try {
      new Intl.DateTimeFormat('en', { timeZone: tz });
    } catch {
      throw badRequest(`Unknown time zone "${tz}"`);
    }
    out.timezone = tz;
  }
  for (const key of [
    'notificationsEnabled',
    'readReceipts',
    'autoAdvance',
    'confirmBeforeDelete',
    'showSnippets',
    'warnExternalEmail',
  ] as const) {
    if (has(key)) out[key] = bool(body, key);
  }
  if (has('pageSize')) out.pageSize = int(body, 'pageSize', 10, 200);
  for (const key of ['defaultInternalSignatureId', 'defaultExternalSignatureId'] as const) {
    if (body[key] === undefined) continue;
    if (body[key] === null) {
      out[key] = null;
      continue;
    }
    const id = int(body, key, 1);
    if (!get(app.db, 'SELECT 1 FROM signatures WHERE id = ? AND user_id = ?', id, user.id)) {
      throw badRequest(`Field "${key}" names no signature of this mailbox`);
    }
    out[key] = id;
  }
  return out;
}

function ruleInput(ctx: Context, body: Record<string, unknown>): { rule: RuleInput; warning?: string } {
  const action = oneOf(body, 'action', ACTIONS);
  let actionValue = optText(body, 'actionValue', '', { trim: true, max: 300 });
  let warning: string | undefined;
  if (action === 'move') {
    if (!actionValue) throw badRequest('A "move" rule needs the target folder in "actionValue"');
    if (actionValue.startsWith('__') || !folderByName(ctx.app.db, ctx.user.id, actionValue)) {
      throw badRequest(`Folder "${actionValue}" not found`);
    }
  } else if (action === 'label') {
    const id = /^label:(\d+)$/.exec(actionValue)?.[1];
    if (!id || !get(ctx.app.db, 'SELECT 1 FROM labels WHERE id = ? AND user_id = ?', Number(id), ctx.user.id)) {
      throw badRequest('A "label" rule needs "actionValue" in the form label:{id} naming one of your labels');
    }
  } else if (action === 'forward') {
    if (actionValue === '') warning = 'This rule has no forwarding address, so it will not forward anything.';
    else if (!isEmail(actionValue)) throw badRequest('A "forward" rule needs an email address in "actionValue"');
    else if (actionValue.toLowerCase() === ctx.user.email.toLowerCase())
      throw badRequest('A rule cannot forward mail to this mailbox itself');
    else actionValue = actionValue.toLowerCase();
  } else {
    actionValue = '';
  }
  const matchValue = optText(body, 'matchValue', '', { max: 500 });
  if (!matchValue.trim()) warning ??= 'This rule has no value to match, so it will never run.';
  return {
    rule: {
      name: requiredText(body, 'name', { max: 200 }),
      matchField: oneOf(body, 'matchField', MATCH_FIELDS),
      matchType: oneOf(body, 'matchType', MATCH_TYPES),
      matchValue,
      action,
      actionValue,
      enabled: optBool(body, 'enabled', true),
    },
    ...(warning ? { warning } : {}),
  };
}

function withWarning<T extends object>(value: T, warning: string | undefined): T & WithWarning {
  return warning ? { ...value, warning } : value;
}

function userOwns(ctx: Context, table: string, id: number): void {
  // `table` is one of this module's literal names, never request input.
  if (!get(ctx.app.db, `SELECT 1 FROM ${table} WHERE id = ? AND user_id = ?`, id, ctx.user.id)) throw notFound();
}

function signatureBody(body: Record<string, unknown>) {
  return {
    name: requiredText(body, 'name', { max: 200 }),
    body: optText(body, 'body', '', { max: 100_000 }),
    isDefault: optBool(body, 'isDefault', false),
  };
}

function templateBody(body: Record<string, unknown>) {
  const name = requiredText(body, 'name', { max: 255 });
  const subject = optText(body, 'subject', '', { max: 255 });
  const content = optText(body, 'body', '', { max: 200_000 });
  if (!subject.trim() && !content.trim()) throw badRequest('A template needs a subject or a message');
  const category =
    body.category === undefined || body.category === null ? 'general' : oneOf(body, 'category', CATEGORIES);
  return { name, subject, body: content, category };
}

export function registerSettingsRoutes(router: Router): void {
  // --- user, profile, preferences -----------------------------------------------------------------------------
  router.get('/api/dedi/user', 'user', (ctx): User => userRecord(ctx.user));

  router.post('/api/dedi/user/profile', 'user', async (ctx): Promise<ProfileResponse> => {
    const body = await readJson(ctx.req);
    const u = ctx.user;
    const name = optText(body, 'name', u.name, { trim: true, max: 200 });
    const signature = optText(body, 'signature', u.signature, { max: 100_000 });
    const photo = optText(body, 'photo', u.photo, { trim: true, max: MAX_PHOTO_CHARS });
    if (photo && !/^(https?:\/\/|data:image\/(png|jpeg|gif|webp|svg\+xml);base64,)/i.test(photo)) {
      throw badRequest('Field "photo" must be an http(s) address or an image data URL');
    }
    const recovery = optText(body, 'recoveryEmail', u.recovery_email, { trim: true, max: 254 });
    if (recovery && !isEmail(recovery)) throw badRequest('Field "recoveryEmail" must be an email address');
    if (recovery && recovery.toLowerCase() === u.email.toLowerCase()) {
      throw badRequest('The recovery address must be a different mailbox');
    }
    run(
      ctx.app.db,
      'UPDATE users SET name = ?, signature = ?, photo = ?, recovery_email = ? WHERE id = ?',
      name,
      signature,
      photo,
      recovery.toLowerCase(),
      u.id,
    );
    return { success: true, user: userRecord(fresh(ctx)) };
  });

  router.get('/api/dedi/preferences', 'user', (ctx): Preferences => preferencesOf(ctx.user));

  router.post('/api/dedi/preferences', 'user', async (ctx): Promise<Preferences> => {
    const body = await readJson(ctx.req);
    const merged = { ...preferencesOf(ctx.user), ...preferenceChanges(ctx.app, ctx.user, body) };
    savePreferences(ctx.app.db, ctx.user.id, merged);
    return merged;
  });

  // --- labels ------------------------------------------------------------------------------------------------
  router.get('/api/dedi/labels', 'user', (ctx): Label[] =>
    all<LabelRow>(ctx.app.db, 'SELECT * FROM labels WHERE user_id = ? ORDER BY id', ctx.user.id).map(labelOf),
  );

  router.post('/api/dedi/labels', 'user', async (ctx): Promise<Label> => {
    const body = await readJson(ctx.req);
    const name = requiredText(body, 'name', { max: 60 });
    const c = color(body, 'color');
    const count = get<{ n: number }>(ctx.app.db, 'SELECT COUNT(*) AS n FROM labels WHERE user_id = ?', ctx.user.id)!.n;
    if (count >= MAX_LABELS) throw badRequest(`You can create up to ${MAX_LABELS} labels.`, 'label_limit');
    if (get(ctx.app.db, 'SELECT 1 FROM labels WHERE user_id = ? AND name = ?', ctx.user.id, name)) {
      throw conflict(`A label named "${name}" already exists`);
    }
    const info = run(ctx.app.db, 'INSERT INTO labels (user_id, name, color) VALUES (?, ?, ?)', ctx.user.id, name, c);
    return { id: Number(info.lastInsertRowid), name, color: c };
  });

  router.put('/api/dedi/labels/:id', 'user', async (ctx): Promise<Label> => {
    const id = pathId(ctx.params.id);
    userOwns(ctx, 'labels', id);
    const body = await readJson(ctx.req);
    const name = requiredText(body, 'name', { max: 60 });
    const c = color(body, 'color');
    if (get(ctx.app.db, 'SELECT 1 FROM labels WHERE user_id = ? AND name = ? AND id != ?', ctx.user.id, name, id)) {
      throw conflict(`A label named "${name}" already exists`);
    }
    run(ctx.app.db, 'UPDATE labels SET name = ?, color = ? WHERE id = ?', name, c, id);
    return { id, name, color: c };
  });

  router.delete('/api/dedi/labels/:id', 'user', (ctx): OkResponse => {
    const id = pathId(ctx.params.id);
    userOwns(ctx, 'labels', id);
    ctx.app.db.transaction(() => {
      run(ctx.app.db, 'DELETE FROM labels WHERE id = ?', id);
      // Rules that applied this label have nothing left to apply.
      run(
        ctx.app.db,
        "UPDATE rules SET enabled = 0 WHERE user_id = ? AND action = 'label' AND action_value = ?",
        ctx.user.id,
        `label:${id}`,
      );
    })();
    return { success: true };
  });

  router.get('/api/dedi/message-labels', 'user', (ctx): MessageLabel[] => {
    const folder = requireFolder(ctx.app.db, ctx.user.id, ctx.query.folder ?? '');
    const row = messageByUid(ctx.app.db, folder, pathId(ctx.query.uid, 'uid'));
    if (!row) throw notFound('Message not found');
    return all<LabelRow & { placement: number }>(
      ctx.app.db,
      `SELECT ml.id AS placement, l.id, l.name, l.color FROM message_labels ml JOIN labels l ON l.id = ml.label_id
       WHERE ml.message_id = ? ORDER BY ml.id`,
      row.id,
    ).map((r) => ({ id: r.placement, label: labelOf(r) }));
  });

  router.post('/api/dedi/message-labels', 'user', async (ctx): Promise<MessageLabel> => {
    const body = await readJson(ctx.req);
    const labelId = int(body, 'labelId', 1);
    const label = get<LabelRow>(ctx.app.db, 'SELECT * FROM labels WHERE id = ? AND user_id = ?', labelId, ctx.user.id);
    if (!label) throw notFound('Label not found');
    const folder = requireFolder(ctx.app.db, ctx.user.id, text(body, 'folder', { trim: true, max: 300 }));
    const row = messageByUid(ctx.app.db, folder, int(body, 'uid', 1));
    if (!row) throw notFound('Message not found');
    run(ctx.app.db, 'INSERT OR IGNORE INTO message_labels (label_id, message_id) VALUES (?, ?)', label.id, row.id);
    const placement = get<{ id: number }>(
      ctx.app.db,
      'SELECT id FROM message_labels WHERE label_id = ? AND message_id = ?',
      label.id,
      row.id,
    )!;
    return { id: placement.id, label: labelOf(label) };
  });

  router.delete('/api/dedi/message-labels/:id', 'user', (ctx): OkResponse => {
    const id = pathId(ctx.params.id);
    const owned = get(
      ctx.app.db,
      'SELECT 1 FROM message_labels ml JOIN labels l ON l.id = ml.label_id WHERE ml.id = ? AND l.user_id = ?',
      id,
      ctx.user.id,
    );
    if (!owned) throw notFound('Label placement not found');
    run(ctx.app.db, 'DELETE FROM message_labels WHERE id = ?', id);
    return { success: true };
  });

  // --- contacts and suggestions ------------------------------------------------------------------------------
  router.get('/api/dedi/contacts', 'user', (ctx): Contact[] => {
    const q = (ctx.query.q ?? '').trim().toLowerCase();
    const pattern = `%${likeEscape(q)}%`;
    return all<Contact>(
      ctx.app.db,
      `SELECT id, email, name FROM contacts WHERE user_id = ? AND (? = '' OR lower(email) LIKE ? ESCAPE '\\' OR lower(name) LIKE ? ESCAPE '\\')
       ORDER BY lower(CASE WHEN name != '' THEN name ELSE email END) LIMIT 500`,
      ctx.user.id,
      q,
      pattern,
      pattern,
    );
  });

  router.post('/api/dedi/contacts', 'user', async (ctx): Promise<Contact> => {
    const body = await readJson(ctx.req);
    const address = email(body, 'email');
    const name = optText(body, 'name', '', { trim: true, max: 200 });
    if (get(ctx.app.db, 'SELECT 1 FROM contacts WHERE user_id = ? AND email = ?', ctx.user.id, address)) {
      throw conflict('That contact already exists.');
    }
    const info = run(
      ctx.app.db,
      'INSERT INTO contacts (user_id, email, name) VALUES (?, ?, ?)',
      ctx.user.id,
      address,
      name,
    );
    return { id: Number(info.lastInsertRowid), email: address, name };
  });

  router.put('/api/dedi/contacts/:id', 'user', async (ctx): Promise<Contact> => {
    const id = pathId(ctx.params.id);
    userOwns(ctx, 'contacts', id);
    const body = await readJson(ctx.req);
    const address = email(body, 'email');
    const name = optText(body, 'name', '', { trim: true, max: 200 });
    if (
      get(ctx.app.db, 'SELECT 1 FROM contacts WHERE user_id = ? AND email = ? AND id != ?', ctx.user.id, address, id)
    ) {
      throw conflict('That contact already exists.');
    }
    run(ctx.app.db, 'UPDATE contacts SET email = ?, name = ? WHERE id = ?', address, name, id);
    return { id, email: address, name };
  });

  router.delete('/api/dedi/contacts/:id', 'user', (ctx): OkResponse => {
    const id = pathId(ctx.params.id);
    userOwns(ctx, 'contacts', id);
    run(ctx.app.db, 'DELETE FROM contacts WHERE id = ?', id);
    return { success: true };
  });

  router.get('/api/dedi/recipient-suggestions', 'user', (ctx): RecipientSuggestion[] => {
    const q = (ctx.query.q ?? '').trim().toLowerCase();
    const pattern = `%${likeEscape(q)}%`;
    const out: RecipientSuggestion[] = [];
    const seen = new Set<string>();
    const add = (s: RecipientSuggestion) => {
      const key = s.email.toLowerCase();
      if (seen.has(key) || key === ctx.user.email.toLowerCase() || out.length >= 10) return;
      seen.add(key);
      out.push(s);
    };
    for (const c of all<Contact>(
      ctx.app.db,
      `SELECT email, name FROM contacts WHERE user_id = ? AND (? = '' OR lower(email) LIKE ? ESCAPE '\\' OR lower(name) LIKE ? ESCAPE '\\')
       ORDER BY lower(name), email LIMIT 10`,
      ctx.user.id,
      q,
      pattern,
      pattern,
    )) {
      add({ email: c.email, name: c.name, source: 'contacts' });
    }
    // People this mailbox has written to, most recent first.
    const sent = all<{ to_json: string }>(
      ctx.app.db,
      `SELECT m.to_json FROM messages m JOIN folders f ON f.id = m.folder_id
       WHERE m.user_id = ? AND f.role = 'sent' ORDER BY m.date DESC LIMIT 200`,
      ctx.user.id,
    );
    for (const row of sent) {
      for (const r of JSON.parse(row.to_json) as { name: string; address: string }[]) {
        if (!q || r.address.toLowerCase().includes(q) || r.name.toLowerCase().includes(q)) {
          add({ email: r.address, name: r.name, source: 'recent' });
        }
      }
    }
    // Colleagues: other mailboxes on this service with the same domain.
    const domain = ctx.user.email.split('@')[1] ?? '';
    for (const u of all<{ email: string; name: string }>(
      ctx.app.db,
      `SELECT email, name FROM users WHERE email LIKE ? ESCAPE '\\' AND (? = '' OR lower(email) LIKE ? ESCAPE '\\' OR lower(name) LIKE ? ESCAPE '\\')
       ORDER BY lower(name) LIMIT 10`,
      `%@${likeEscape(domain)}`,
      q,
      pattern,
      pattern,
    )) {
      add({ email: u.email, name: u.name, source: 'directory' });
    }
    return out;
  });

  // --- signatures ----------------------------------------------------------------------------------------------
  router.get('/api/dedi/signatures', 'user', (ctx): Signature[] =>
    all<SignatureRow>(ctx.app.db, 'SELECT * FROM signatures WHERE user_id = ? ORDER BY id', ctx.user.id).map(
      signatureOf,
    ),
  );

  router.post('/api/dedi/signatures', 'user', async (ctx): Promise<Signature> => {
    const s = signatureBody(await readJson(ctx.req));
    const id = ctx.app.db.transaction(() => {
      if (s.isDefault) run(ctx.app.db, 'UPDATE signatures SET is_default = 0 WHERE user_id = ?', ctx.user.id);
      return Number(
        run(
          ctx.app.db,
          'INSERT INTO signatures (user_id, name, body, is_default) VALUES (?, ?, ?, ?)',
          ctx.user.id,
          s.name,
          s.body,
          s.isDefault ? 1 : 0,
        ).lastInsertRowid,
      );
    })();
    return { id, ...s };
  });

  router.put('/api/dedi/signatures/:id', 'user', async (ctx): Promise<Signature> => {
    const id = pathId(ctx.params.id);
    userOwns(ctx, 'signatures', id);
    const s = signatureBody(await readJson(ctx.req));
    ctx.app.db.transaction(() => {
      if (s.isDefault) run(ctx.app.db, 'UPDATE signatures SET is_default = 0 WHERE user_id = ?', ctx.user.id);
      run(
        ctx.app.db,
        'UPDATE signatures SET name = ?, body = ?, is_default = ? WHERE id = ?',
        s.name,
        s.body,
        s.isDefault ? 1 : 0,
        id,
      );
    })();
    return { id, ...s };
  });

  router.delete('/api/dedi/signatures/:id', 'user', (ctx): OkResponse => {
    const id = pathId(ctx.params.id);
    userOwns(ctx, 'signatures', id);
    ctx.app.db.transaction(() => {
      run(ctx.app.db, 'DELETE FROM signatures WHERE id = ?', id);
      // A default that points at a deleted signature falls back to "use the default signature".
      const prefs = preferencesOf(fresh(ctx));
      if (prefs.defaultInternalSignatureId === id) prefs.defaultInternalSignatureId = null;
      if (prefs.defaultExternalSignatureId === id) prefs.defaultExternalSignatureId = null;
      savePreferences(ctx.app.db, ctx.user.id, prefs);
    })();
    return { success: true };
  });

  // --- templates -----------------------------------------------------------------------------------------------
  router.get('/api/dedi/templates', 'user', (ctx): Template[] =>
    all<TemplateRow>(ctx.app.db, 'SELECT * FROM templates WHERE user_id = ? ORDER BY id', ctx.user.id).map(templateOf),
  );

  router.post('/api/dedi/templates', 'user', async (ctx): Promise<Template> => {
    const t = templateBody(await readJson(ctx.req));
    const info = run(
      ctx.app.db,
      'INSERT INTO templates (user_id, name, subject, body, category) VALUES (?, ?, ?, ?, ?)',
      ctx.user.id,
      t.name,
      t.subject,
      t.body,
      t.category,
    );
    return { id: Number(info.lastInsertRowid), ...t, usageCount: 0 };
  });

  router.put('/api/dedi/templates/:id', 'user', async (ctx): Promise<Template> => {
    const id = pathId(ctx.params.id);
    userOwns(ctx, 'templates', id);
    const t = templateBody(await readJson(ctx.req));
    run(
      ctx.app.db,
      'UPDATE templates SET name = ?, subject = ?, body = ?, category = ? WHERE id = ?',
      t.name,
      t.subject,
      t.body,
      t.category,
      id,
    );
    return templateOf(get<TemplateRow>(ctx.app.db, 'SELECT * FROM templates WHERE id = ?', id)!);
  });

  router.delete('/api/dedi/templates/:id', 'user', (ctx): OkResponse => {
    const id = pathId(ctx.params.id);
    userOwns(ctx, 'templates', id);
    run(ctx.app.db, 'DELETE FROM templates WHERE id = ?', id);
    return { success: true };
  });

  router.post('/api/dedi/templates/:id/use', 'user', async (ctx): Promise<Template> => {
    const id = pathId(ctx.params.id);
    userOwns(ctx, 'templates', id);
    await readJson(ctx.req);
    run(ctx.app.db, 'UPDATE templates SET usage_count = usage_count + 1 WHERE id = ?', id);
    return templateOf(get<TemplateRow>(ctx.app.db, 'SELECT * FROM templates WHERE id = ?', id)!);
  });

  // --- rules ---------------------------------------------------------------------------------------------------
  router.get('/api/dedi/filters', 'user', (ctx): Rule[] =>
    all<RuleRow>(ctx.app.db, 'SELECT * FROM rules WHERE user_id = ? ORDER BY position, id', ctx.user.id).map(ruleOf),
  );

  router.post('/api/dedi/filters', 'user', async (ctx): Promise<RuleResponse> => {
    const { rule, warning } = ruleInput(ctx, await readJson(ctx.req));
    const position =
      get<{ p: number | null }>(ctx.app.db, 'SELECT MAX(position) AS p FROM rules WHERE user_id = ?', ctx.user.id)!.p ??
      -1;
    const info = run(
      ctx.app.db,
      `INSERT INTO rules (user_id, position, name, match_field, match_type, match_value, action, action_value, enabled)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      ctx.user.id,
      position + 1,
      rule.name,
      rule.matchField,
      rule.matchType,
      rule.matchValue,
      rule.action,
      rule.actionValue,
      rule.enabled ? 1 : 0,
    );
    return withWarning({ id: Number(info.lastInsertRowid), ...rule }, warning);
  });

  router.put('/api/dedi/filters/:id', 'user', async (ctx): Promise<RuleResponse> => {
    const id = pathId(ctx.params.id);
    userOwns(ctx, 'rules', id);
    const { rule, warning } = ruleInput(ctx, await readJson(ctx.req));
    run(
      ctx.app.db,
      `UPDATE rules SET name = ?, match_field = ?, match_type = ?, match_value = ?, action = ?, action_value = ?, enabled = ?
       WHERE id = ?`,
      rule.name,
      rule.matchField,
      rule.matchType,
      rule.matchValue,
      rule.action,
      rule.actionValue,
      rule.enabled ? 1 : 0,
      id,
    );
    return withWarning({ id, ...rule }, warning);
  });

  router.delete('/api/dedi/filters/:id', 'user', (ctx): OkResponse => {
    const id = pathId(ctx.params.id);
    userOwns(ctx, 'rules', id);
    run(ctx.app.db, 'DELETE FROM rules WHERE id = ?', id);
    return { success: true };
  });

  // --- auto-reply ----------------------------------------------------------------------------------------------
  router.get('/api/dedi/auto-reply', 'user', (ctx): AutoReply => autoReplyOf(ctx.user));

  router.post('/api/dedi/auto-reply', 'user', async (ctx): Promise<AutoReplyResponse> => {
    const body = await readJson(ctx.req);
    const current = autoReplyOf(ctx.user);
    const next: AutoReply = {
      enabled: optBool(body, 'enabled', current.enabled),
      subject: optText(body, 'subject', current.subject, { max: 255 }),
      body: optText(body, 'body', current.body, { max: 20_000 }),
      startDate: body.startDate === undefined ? current.startDate : dateOrEmpty(body, 'startDate'),
      endDate: body.endDate === undefined ? current.endDate : dateOrEmpty(body, 'endDate'),
      contactsOnly: optBool(body, 'contactsOnly', current.contactsOnly),
    };
    if (next.startDate && next.endDate && next.endDate < next.startDate) {
      throw badRequest('The end date is before the start date');
    }
    let warning: string | undefined;
    const today = new Date().toISOString().slice(0, 10);
    if (next.enabled && next.endDate && next.endDate < today) {
      warning = 'The end date has already passed, so no automatic replies will be sent.';
    } else if (
      next.enabled &&
      next.contactsOnly &&
      !get(ctx.app.db, 'SELECT 1 FROM contacts WHERE user_id = ?', ctx.user.id)
    ) {
      warning = 'Only contacts get the automatic reply, and you have no contacts yet.';
    } else if (next.enabled && !next.body.trim()) {
      warning = 'The automatic reply has no message.';
    }
    ctx.app.db.transaction(() => {
      run(ctx.app.db, 'UPDATE users SET auto_reply = ? WHERE id = ?', JSON.stringify(next), ctx.user.id);
      // Saving starts a new away period: every sender gets the new reply once.
      run(ctx.app.db, 'DELETE FROM auto_reply_log WHERE user_id = ?', ctx.user.id);
    })();
    return withWarning({ success: true as const, ...next }, warning);
  });

  // --- blocked senders ---------------------------------------------------------------------------------------
  router.get('/api/dedi/blocked-senders', 'user', (ctx): BlockedSender[] =>
    all<BlockedRow>(
      ctx.app.db,
      'SELECT * FROM blocked_senders WHERE user_id = ? ORDER BY created_at DESC, id DESC',
      ctx.user.id,
    ).map(blockedOf),
  );

  router.post('/api/dedi/action/block-sender', 'user', async (ctx): Promise<BlockSenderResponse> => {
    const body = await readJson(ctx.req);
    const address = email(body, 'email');
    const reason = optText(body, 'reason', '', { max: 500 });
    if (address === ctx.user.email.toLowerCase()) throw badRequest('You cannot block your own address');
    const existing = get<BlockedRow>(
      ctx.app.db,
      'SELECT * FROM blocked_senders WHERE user_id = ? AND email = ?',
      ctx.user.id,
      address,
    );
    if (existing) return { success: true, blocked: blockedOf(existing), warning: 'That sender was already blocked.' };
    const info = run(
      ctx.app.db,
      'INSERT INTO blocked_senders (user_id, email, reason, created_at) VALUES (?, ?, ?, ?)',
      ctx.user.id,
      address,
      reason,
      new Date().toISOString(),
    );
    const row = get<BlockedRow>(
      ctx.app.db,
      'SELECT * FROM blocked_senders WHERE id = ?',
      Number(info.lastInsertRowid),
    )!;
    const isContact = get(ctx.app.db, 'SELECT 1 FROM contacts WHERE user_id = ? AND email = ?', ctx.user.id, address);
    return withWarning(
      { success: true as const, blocked: blockedOf(row) },
      isContact ? 'This sender is in your contacts; their mail will still go to Junk.' : undefined,
    );
  });

  router.post('/api/dedi/action/unblock-sender', 'user', async (ctx): Promise<BlockSenderResponse> => {
    const body = await readJson(ctx.req);
    const address = email(body, 'email');
    const info = run(ctx.app.db, 'DELETE FROM blocked_senders WHERE user_id = ? AND email = ?', ctx.user.id, address);
    return withWarning(
      { success: true as const, blocked: null },
      info.changes === 0 ? 'That address was not blocked.' : undefined,
    );
  });
}
