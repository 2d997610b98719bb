// The settings frame: a head with the tab's title and the way back to the mail, the tab column,
// and the scrolling column of the open tab's cards. Each tab is mounted afresh when it is opened,
// so nothing a tab held (unsaved input, secrets shown once) outlives it.
import type { ComponentType } from 'react';
import type { Folder, User } from '../../../types/dedi';
import { translate, useLocale } from '../core/locale';
import type { SettingsTab } from '../core/routes';
import { Icon } from '../ui/Icon';
import { AdvancedSettings } from './advanced/AdvancedSettings';
import { AutoReplySettings } from './organise/AutoReplySettings';
import { BlockedSettings } from './organise/BlockedSettings';
import { ContactSettings } from './organise/ContactSettings';
import { LabelSettings } from './organise/LabelSettings';
import { RuleSettings } from './organise/RuleSettings';
import { ProfileSettings } from './profile/ProfileSettings';
import { SecuritySettings } from './security/SecuritySettings';
import { settingsTabOf, settingsTabs } from './settingsTabs';
import { SignatureSettings } from './signatures/SignatureSettings';
import { TemplateSettings } from './templates/TemplateSettings';
import type { SettingsTabProps } from './types';
import './settings.css';
import './security.css';
import './organise.css';

export interface SettingsPaneProps {
  user: User | null;
  folders: Folder[];
  activeTab: string;
  onTabChange: (key: SettingsTab) => void;
  onClose: () => void;
  onSave: (user: User) => void;
}

const TAB_SCREENS: Readonly<Record<SettingsTab, ComponentType<SettingsTabProps>>> = {
  profile: ProfileSettings,
  security: SecuritySettings,
  signatures: SignatureSettings,
  templates: TemplateSettings,
  labels: LabelSettings,
  rules: RuleSettings,
  blocked: BlockedSettings,
  contacts: ContactSettings,
  autoreply: AutoReplySettings,
  advanced: AdvancedSettings,
};

export function SettingsPane({ user, folders, activeTab, onTabChange, onClose, onSave }: SettingsPaneProps) {
  useLocale();
  const tab = settingsTabOf(activeTab);
  const Screen = TAB_SCREENS[tab.key];
  return (
    <div className="settings">
      <header className="settings__head">
        <div className="settings__heading">
          <h1 className="settings__title">{translate(tab.title)}</h1>
          <p className="settings__desc">{translate(tab.description)}</p>
        </div>
        <button type="button" className="btn btn--secondary btn--sm" onClick={onClose}>
          <Icon name="arrow-uturn-left" />
          {translate('Back to mail')}
        </button>
      </header>
      <div className="settings__body">
        <nav className="settings-nav" aria-labelledby="settings-nav-heading">
          <h2 className="settings-nav__heading" id="settings-nav-heading">
            {translate('Settings')}
          </h2>
          {settingsTabs.map((item) => (
            <button
              key={item.key}
              type="button"
              className={item.key === tab.key ? 'settings-nav__item is-active' : 'settings-nav__item'}
              aria-current={item.key === tab.key ? 'page' : undefined}
              onClick={() => onTabChange(item.key)}
            >
              <Icon name={item.icon} />
              {translate(item.label)}
            </button>
          ))}
        </nav>
        <div className="settings-content">
          <div className="settings-col">
            {/* The tab's own cards stay together ahead of the cards other screens place at the
                end of the column. */}
            <div className="settings-tab" key={tab.key}>
              <Screen user={user} folders={folders} onSave={onSave} />
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}
