import { describe, expect, it } from 'vitest';
import { folderPath, isUuid, parseRoute, routeSegmentForFolder } from './routes';

const UUID = '3f2c1a9e-7b4d-4c2e-9a1f-0d6e5b4c3a21';

describe('parseRoute', () => {
  it.each([
    ['/', { view: 'dedi', folder: 'INBOX', uuid: null, compose: false }],
    ['/login', { view: 'dedi', folder: 'INBOX', uuid: null }],
    ['/help', { view: 'help' }],
    ['/settings', { view: 'settings', settingsTab: 'profile' }],
    ['/settings/contacts', { view: 'settings', settingsTab: 'contacts' }],
    ['/settings/nonsense', { view: 'settings', settingsTab: 'profile' }],
    [`/email/${UUID}`, { view: 'dedi', folder: 'INBOX', uuid: UUID }],
    ['/email/not-a-uuid', { view: 'dedi', folder: 'INBOX', uuid: null }],
    ['/compose', { view: 'dedi', compose: true }],
    ['/spam', { folder: 'Junk', uuid: null }],
    ['/favorites', { folder: '__favorites' }],
    [`/sent/${UUID}`, { folder: 'Sent', uuid: UUID }],
    ['/trash/123', { folder: 'Trash', uuid: null }],
    // Addresses of other folders are not read back: they show the inbox.
    ['/dedi/Projects', { view: 'dedi', folder: 'INBOX', uuid: null }],
  ])('%s', (path, expected) => {
    expect(parseRoute(path)).toMatchObject(expected);
  });
});

describe('isUuid', () => {
  it.each([
    [UUID, true],
    [UUID.toUpperCase(), true],
    ['3f2c1a9e-7b4d-6c2e-9a1f-0d6e5b4c3a21', false], // version 6
    ['3f2c1a9e-7b4d-0c2e-9a1f-0d6e5b4c3a21', false], // version 0
    ['3f2c1a9e-7b4d-4c2e-7a1f-0d6e5b4c3a21', false], // variant 7
    ['3f2c1a9e7b4d4c2e9a1f0d6e5b4c3a21', false],
    [`${UUID}0`, false],
    ['', false],
  ])('%s → %s', (text, ok) => {
    expect(isUuid(text)).toBe(ok);
  });
});

describe('folder addresses', () => {
  const folder = (name: string, role?: string) =>
    ({ name, displayName: name, role, messageCount: 0, unreadCount: 0, children: [] }) as never;
  it.each([
    ['__favorites', undefined, 'favorites'],
    ['Spam', 'junk', 'spam'],
    ['Papierkorb', 'trash', 'trash'],
    ['INBOX', undefined, 'inbox'],
    ['Junk', undefined, 'spam'],
    ['spam', undefined, 'spam'],
    ['Drafts', undefined, 'drafts'],
    ['Projects/Launch 2', undefined, 'dedi/Projects%2FLaunch%202'],
  ])('%s (%s) → %s', (name, role, segment) => {
    expect(routeSegmentForFolder(folder(name, role))).toBe(segment);
  });
  it('by name alone', () => {
    expect(folderPath('Sent')).toBe('/sent');
    expect(folderPath('Archive')).toBe('/dedi/Archive');
  });
});
