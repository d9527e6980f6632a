-- What wixl 0.101 cannot write from mirla.wxs, run on the built package by msibuild, one query a line.
-- wixl writes HKMU as 4; Windows Installer's value for it is -1 (HKCU per user, HKLM per machine).
UPDATE `Registry` SET `Root` = -1 WHERE `Root` = 4
-- wixl has no Condition element for components.
UPDATE `Component` SET `Condition` = 'AUTOSTART="1"' WHERE `Component` = 'Autostart'
UPDATE `Component` SET `Condition` = 'SERVICE_URL' WHERE `Component` = 'ServiceAddress'
-- wixl has no Environment element. "=-": set on install, removed with the component; no "*": the
-- user's environment (HKCU\Environment). WriteEnvironmentStrings broadcasts WM_SETTINGCHANGE itself.
CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)
INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('ServiceBaseUrl', '=-DICTATION_BASE_URL', '[SERVICE_URL]', 'ServiceAddress')
-- Public properties that reach the installing service from the command line (wixl knows no Secure).
UPDATE `Property` SET `Value` = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;AUTOSTART;SERVICE_URL' WHERE `Property` = 'SecureCustomProperties'
