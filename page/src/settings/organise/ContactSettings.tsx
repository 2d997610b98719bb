// Contacts tab: the people the contacts-only auto-reply answers. The list follows the search text
// on every change.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import type { Contact } from '../../../../types/dedi';
import { tk, translate, useLocale } from '../../core/locale';
import { api } from '../../api/api';
import { describeError } from '../../api/errors';
import { SettingsCard, SettingsEmptyState, SettingsRow, SettingsRows } from '../../ui/blocks';
import type { SettingsTabProps } from '../types';
import { logFailure } from './log';

function isContact(value: unknown): value is Contact {
  return typeof value === 'object' && value !== null && typeof (value as Contact).email === 'string';
}

// The service answers with a list, or with an object holding one.
export function contactsOf(answer: unknown): Contact[] {
  const list = Array.isArray(answer)
    ? answer
    : answer !== null && typeof answer === 'object' && Array.isArray((answer as { contacts?: unknown }).contacts)
      ? (answer as { contacts: unknown[] }).contacts
      : [];
  return list.filter(isContact);
}

export function ContactSettings(_props: SettingsTabProps) {
  useLocale();
  const [contacts, setContacts] = useState<Contact[]>([]);
  const [email, setEmail] = useState('');
  const [name, setName] = useState('');
  const [search, setSearch] = useState('');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);
  // Only the newest request's answer is shown: an older search answering late would list contacts
  // that do not match the text in the field.
  const request = useRef(0);
  const searchRef = useRef(search);
  searchRef.current = search;

  const load = async (text: string) => {
    const mine = ++request.current;
    let list: Contact[] = [];
    try {
      list = contactsOf(await api.getContacts(text.trim()));
    } catch (failure) {
      logFailure('could not load the contacts', failure);
    }
    if (mounted.current && mine === request.current) setContacts(list);
  };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    void load(search);
  }, [search]);

  const add = async (event: FormEvent) => {
    event.preventDefault();
    if (email.trim() === '' || saving) return;
    setError(null);
    setSaving(true);
    try {
      await api.createContact({ email: email.trim(), name: name.trim() });
      if (!mounted.current) return;
      setEmail('');
      setName('');
      void load(searchRef.current);
    } catch (failure) {
      if (mounted.current) setError(describeError(failure, tk('Could not add contact.')));
    } finally {
      if (mounted.current) setSaving(false);
    }
  };

  const remove = async (contact: Contact) => {
    setError(null);
    try {
      await api.deleteContact(contact.id);
      if (mounted.current) setContacts((list) => list.filter((c) => c.id !== contact.id));
    } catch (failure) {
      if (mounted.current) setError(describeError(failure, tk('Could not remove contact.')));
    }
  };

  return (
    <SettingsCard
      title={translate('Contacts')}
      description={translate('Used for contacts-only auto-reply and as people you email often.')}
      flush
    >
      <div className="contacts-tools">
        {error ? (
          <p className="form-error" role="alert">
            {error}
          </p>
        ) : null}
        <form className="contacts-form" onSubmit={(event) => void add(event)}>
          <input
            className="input"
            type="email"
            required
            value={email}
            placeholder={translate('Email')}
            aria-label={translate('Email')}
            onChange={(event) => setEmail(event.currentTarget.value)}
          />
          <input
            className="input"
            value={name}
            placeholder={translate('Name (optional)')}
            aria-label={translate('Name (optional)')}
            onChange={(event) => setName(event.currentTarget.value)}
          />
          <button type="submit" className="btn btn--primary btn--sm" disabled={saving}>
            {saving ? translate('Saving…') : translate('Add contact')}
          </button>
        </form>
        <input
          className="input contacts-search"
          type="search"
          value={search}
          placeholder={translate('Search contacts')}
          aria-label={translate('Search contacts')}
          onChange={(event) => setSearch(event.currentTarget.value)}
        />
      </div>
      {contacts.length === 0 ? (
        <SettingsEmptyState
          icon="user-circle"
          title={translate('No contacts yet')}
          text={translate('Add people here so contacts-only auto-reply can reach them.')}
        />
      ) : (
        <SettingsRows>
          {contacts.map((contact) => (
            <SettingsRow
              key={contact.id}
              title={contact.name || contact.email}
              description={contact.name ? contact.email : undefined}
              actions={
                <button type="button" className="btn btn--ghost btn--sm" onClick={() => void remove(contact)}>
                  {translate('Remove')}
                </button>
              }
            />
          ))}
        </SettingsRows>
      )}
    </SettingsCard>
  );
}
